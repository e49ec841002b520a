// The progress line on a terminal: it names its stage and counts true units,
// or shows only the share done where a library tells no more.
#include "base/progress_bar.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>

namespace quilvane::test {
namespace {

// What the bars write to standard error when it is a terminal (a
// pseudo-terminal of the test's own).
template <typename Draw>
std::string OnATerminal(Draw draw) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no pseudo-terminal";
    const int savedError = dup(STDERR_FILENO);
    dup2(slave, STDERR_FILENO);
    draw();
    dup2(savedError, STDERR_FILENO);
    close(savedError);
    close(slave);
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(master);
    return text;
}

TEST(ProgressBar, NamesItsStageAndCountsTrueUnits) {
    const std::string rows = OnATerminal([] {
        host::ProgressBar bar(20065, true, "Composing");
        bar.Update(20065);
        bar.Finish();
    });
    EXPECT_NE(rows.find("Composing ["), std::string::npos) << rows;
    EXPECT_NE(rows.find("100%  20065/20065 rows"), std::string::npos) << rows;

    const std::string share = OnATerminal([] {
        host::ProgressBar bar(1000, true, "Writing the COG", "");
        bar.Update(500);
        bar.Finish();
    });
    EXPECT_NE(share.find("Writing the COG ["), std::string::npos) << share;
    EXPECT_NE(share.find(" 50%  "), std::string::npos) << share;
    EXPECT_EQ(share.find("/1000"), std::string::npos) << "a share is not counted in made-up units: " << share;

    const std::string none = OnATerminal([] {
        host::ProgressBar bar(10, false, "Composing");
        bar.Update(5);
    });
    EXPECT_EQ(none, "") << "a bar that is not wanted draws nothing";
}

}  // namespace
}  // namespace quilvane::test
