#include "convert/conversion.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/interrupt.h"
#include "base/paths.h"
#include "common/file_identity.h"
#include "convert/converter_run.h"
#include "convert/output_check.h"

namespace quilvane::host {
namespace {

const char* SignalName(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGHUP ? "SIGHUP" : "SIGTERM";
}

// Removes `path` when it is a regular file; true when it was there.
bool RemoveFile(const std::string& path) { return FileExists(path) && std::remove(path.c_str()) == 0; }

}  // namespace

Result<std::string> FindConverter(const std::string& name, const std::string& dir, const std::string& product,
                                  const std::string& output) {
    std::string folder = dir.empty() ? ProgramDirectory() : dir;
    if (folder.empty()) folder = ".";
    const std::string converter = JoinPath(folder, name);
    if (!FileExists(converter))
        return Status::NotFound("converter " + Quoted(converter) + " not found (see --converter-dir)");
    if (product != output && IdentityOfPath(product))
        return Status::InvalidState(Quoted(product) + " exists, and " + name +
                                    " writes its image there before it becomes " + Quoted(output) +
                                    ": move it away or choose another output name");
    return converter;
}

Status RunConversion(const ConversionPlan& plan) {
    const std::string parameters = JoinPath(DirName(plan.rawPath), "inparam.txt");
    const std::optional<FileIdentity> before = IdentityOfPath(plan.product);
    const ConverterResult run =
        RunConverter(plan.converter, DirName(plan.rawPath), plan.quiet, plan.settings);
    // Something the converter wrote at the product's name, whole or not.
    const bool productWritten = Changed(before, IdentityOfPath(plan.product));

    if (const int signal = InterruptSignal()) {
        // The user asked to stop: nothing of the job stays, not even the raw
        // row file (an interrupted composition leaves none either).
        if (productWritten) RemoveFile(plan.product);
        RemoveFile(plan.rawPath);
        RemoveFile(parameters);
        return Status::Interrupted(std::string("interrupted (") + SignalName(signal) + ") during the " +
                                   plan.name + " conversion; removed " + Quoted(plan.rawPath) +
                                   ", its inparam.txt and " +
                                   (productWritten ? "the partial " + Quoted(plan.product) : "no image"));
    }

    std::string why;
    Status tiff;
    if (!run.started)
        why = "could not be started";
    else if (run.signal != 0)
        why = "was killed by signal " + std::to_string(run.signal);
    else if (run.exitCode != 0)
        why = "failed with exit code " + std::to_string(run.exitCode) +
              (run.lastLine.empty() ? "" : " (\"" + run.lastLine + "\")");
    else if (!FileExists(plan.product))
        why = "reported success but wrote no " + Quoted(plan.product);
    else if (plan.checkTiff && !(tiff = CheckTiff(plan.product, plan.width, plan.height, plan.samples)).ok())
        why = "wrote a bad TIFF: " + tiff.message();

    if (!why.empty()) {
        std::string message = plan.name + " " + why;
        if (productWritten && RemoveFile(plan.product))
            message += "; removed the partial " + Quoted(plan.product);
        // A converter never deletes the raw row file it failed on; the
        // composition it holds may have taken hours, so it stays for another
        // run of the converter.
        if (FileExists(plan.rawPath)) {
            message += "; kept the raw row file " + Quoted(plan.rawPath) + " (the only copy of the mosaic)" +
                       " and " + Quoted(parameters) + " to convert it again";
        } else {
            RemoveFile(parameters);
        }
        return Status::IoError(message);
    }

    if (plan.product != plan.output && std::rename(plan.product.c_str(), plan.output.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        RemoveFile(parameters);
        return Status::IoError("cannot rename " + Quoted(plan.product) + " to " + Quoted(plan.output) + ": " +
                               reason + "; the mosaic is in " + Quoted(plan.product));
    }
    // The parameter file only served this conversion.
    RemoveFile(parameters);
    return Status::Ok();
}

}  // namespace quilvane::host
