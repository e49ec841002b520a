// The HTML report of one job (--html): what each stage knows, handed over as
// the job goes, and written as one self-contained page when the job ends,
// whether it succeeded or failed.
// The job's main thread; the calls that look at the output call into the
// engine and need its session.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/status.h"
#include "report/report_content.h"

namespace quilvane::host {

class JobReport {
public:
    // `page`: where it goes; `mosaic`: the job's -o (empty: none); `form`:
    // the output form in words. Starts keeping the run's warnings.
    JobReport(std::string page, std::string mosaic, std::string form);
    JobReport(const JobReport&) = delete;
    JobReport& operator=(const JobReport&) = delete;

    // The stage the job enters now (the one before it ends).
    void Stage(const std::string& name);
    // The sheets as the arguments gave them: their SheetFlag bits known so
    // far, the CRS described and its unit.
    void TakeSheets(std::vector<uint8_t> flags, std::string crs, std::string unit);
    // The job's outputs, the page among them, were checked against its
    // inputs: the page may be written. Before, its caller must make sure.
    void InputsChecked() { inputsChecked_ = true; }
    bool InputsWereChecked() const { return inputsChecked_; }
    // The sheets' records, borrowed: they must outlive Write.
    void TakeSources(const std::vector<Source>* sources);
    // The output sized and placed, its sheets open in the engine (which it
    // asks where each sheet shows): the map of the sheets, and which of them
    // are cut, idle or palette images.
    void TakeOutput(const OutputDescription& output);
    // The quick-look to fill while the rows are composed in `processes`
    // processes: the stage from now on is the composing one.
    QuickLook& StartComposing(const std::string& stage, int processes);
    // Why the quick-look will be missing, when it will.
    void NoQuickLook(const std::string& why);

    // Writes the page, with `outcome` (the job's result): its failure shown,
    // and no quick-look then. Fails naming the page and the reason.
    Status Write(const Status& outcome);

private:
    void EndStage();

    using Clock = std::chrono::steady_clock;
    ReportContent content_;
    std::string stage_;
    Clock::time_point stageStart_;
    bool inputsChecked_ = false;
};

// The most warnings a page lists; beyond them it counts.
constexpr size_t kReportWarnings = 1000;

}  // namespace quilvane::host
