// Progress of the row loop on standard error: a bar with rows done, rate and
// time left, only when standard error is a terminal.
// One thread at a time per bar (it writes to standard error).
#pragma once

#include <chrono>
#include <string>

namespace quilvane::host {

class ProgressBar {
public:
    // Shows nothing unless `enabled` and standard error is a terminal. The
    // line names the `stage` and counts `total` of `unit`; without a unit (a
    // library's own progress, known only as a fraction) it shows the share
    // done and the time left.
    ProgressBar(int total, bool enabled, std::string stage, std::string unit = "rows");
    ~ProgressBar() { Finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Update(int done);
    // Ends the bar's line; safe to call more than once.
    void Finish();

private:
    void Draw(int done);

    using Clock = std::chrono::steady_clock;
    int total_;
    std::string stage_, unit_;
    bool active_;
    bool drawn_ = false;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};

}  // namespace quilvane::host
