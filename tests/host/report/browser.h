// Headless Chromium (Debian's chromium) for the tests of the report page: it
// reads the page as a user's browser does. Every run gets a fresh profile and
// everything that would reach the network off, and ends within two minutes.
// For test code, one thread at a time.
#pragma once

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures.h"

namespace quilvane::test {

// `name` as the shell finds it on PATH (else in /usr/bin); empty when absent.
inline std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = std::string(path != nullptr ? path : "") + ":/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

class Browser {
public:
    Browser() : chromium_(FindProgram("chromium")), timeout_(FindProgram("timeout")) {
        if (chromium_.empty()) {
            why_ = "Debian's chromium is not installed (scripts/deps.sh installs it)";
            return;
        }
        if (timeout_.empty()) {
            why_ = "no timeout program to bound Chromium's run";
            return;
        }
        // It must start and read a page here: no display, no sandbox, a
        // container's small /dev/shm.
        const std::string page = scratch_.Write("probe.html", "<p id=\"probe\">ready</p>");
        const ChildResult probe = Run({"--dump-dom", FileUrl(page)});
        if (probe.out.find("id=\"probe\">ready") == std::string::npos)
            why_ = "headless Chromium cannot start here (exit " + std::to_string(probe.exitCode) +
                   "): " + probe.startError + Tail(probe.err);
    }

    // Empty when it runs; else why the tests that need it skip.
    const std::string& WhyNot() const { return why_; }

    // The page's DOM once it has loaded and run its script for `budget`
    // milliseconds of the browser's virtual time (images decoded, frames
    // drawn). `url` is the page's file:// address, with a fragment if any.
    ChildResult Dom(const std::string& url, int budget = 5000) const {
        return Run({"--virtual-time-budget=" + std::to_string(budget), "--dump-dom", url});
    }

    // A width x height screenshot of the page into `png`.
    ChildResult Screenshot(const std::string& url, const std::string& png, int width, int height) const {
        return Run({"--virtual-time-budget=5000", "--hide-scrollbars",
                    "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                    "--screenshot=" + png, url});
    }

    static std::string FileUrl(const std::string& path) {
        std::string url = "file://";
        for (const unsigned char c : path) {
            if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
                url += char(c);
            } else {
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "%%%02X", c);
                url += escaped;
            }
        }
        return url;
    }

private:
    ChildResult Run(std::vector<std::string> args) const {
        // A fresh profile each time: a used one makes it look for updates.
        TempDir profile;
        std::vector<std::string> all{"-k",
                                     "10",
                                     "120",
                                     chromium_,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-dev-shm-usage",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile.Path().string()};
        all.insert(all.end(), args.begin(), args.end());
        ChildOptions options;
        options.cwd = scratch_.Path().string();
        return RunProgram(timeout_, all, options);
    }

    static std::string Tail(const std::string& text) {
        return text.size() > 600 ? text.substr(text.size() - 600) : text;
    }

    std::string chromium_, timeout_, why_;
    TempDir scratch_;
};

}  // namespace quilvane::test
