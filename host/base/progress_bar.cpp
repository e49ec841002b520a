/*
 * Draws a one-line progress bar on standard error and rewrites it in place with a carriage return.
 * Update limits redraws but always lets through the first draw and the final count. Finish ends
 * the line once.
 */
#include "base/progress_bar.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

namespace quilvane::host {

// total_ is at least 1, so fractions never divide by zero.
ProgressBar::ProgressBar(int total, bool enabled, std::string stage, std::string unit)
    : total_(total > 0 ? total : 1),
      stage_(std::move(stage)),
      unit_(std::move(unit)),
      active_(enabled && isatty(STDERR_FILENO) == 1),
      start_(Clock::now()),
      lastDraw_(start_) {}

void ProgressBar::Update(int done) {
    if (!active_) return;
    const auto now = Clock::now();
    // A redraw every tenth of a second keeps the terminal cheap.
    if (done < total_ && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    Draw(done);
}

void ProgressBar::Draw(int done) {
    constexpr int kCells = 30;
    const double fraction = static_cast<double>(done) / total_;
    const int filled = static_cast<int>(fraction * kCells);
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    const double rate = seconds > 0 ? done / seconds : 0.0;
    // Time left is remaining / rate, rounded. Example: 300 of 1000 rows in 6 s gives 50/s, so
    // 700/50 = 14 s, shown as 0:14; with no rate yet it shows --:--.
    const long left = rate > 0 ? static_cast<long>((total_ - done) / rate + 0.5) : -1;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kCells - filled), '.');
    char eta[32] = "--:--";
    if (left >= 0) std::snprintf(eta, sizeof eta, "%ld:%02ld", left / 60, left % 60);
    std::string counts;
    if (!unit_.empty()) {
        char text[128];
        std::snprintf(text, sizeof text, "  %d/%d %s  %.0f %s/s", done, total_, unit_.c_str(), rate,
                      unit_.c_str());
        counts = text;
    }
    std::fprintf(stderr, "\r%s [%s] %3d%%%s  %s left ", stage_.c_str(), bar.c_str(),
                 static_cast<int>(fraction * 100), counts.c_str(), eta);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::Finish() {
    if (!active_) return;
    // The newline is written only after a draw, so later output starts on a fresh line; clearing
    // active_ makes later calls do nothing.
    if (drawn_) std::fputc('\n', stderr);
    active_ = false;
}

}  // namespace quilvane::host
