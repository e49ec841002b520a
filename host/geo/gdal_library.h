// GDAL in the host: its drivers registered once, and its messages kept for
// the host's own one-line reports instead of going to standard error.
// The job's main thread: the host calls GDAL from it alone.
#pragma once

#include <cpl_error.h>

#include <string>

namespace quilvane::host {

// Registers GDAL's drivers on first use. Opening a file does not list its
// folder (an archive folder may hold 100 000 sheets): GDAL looks for each
// side file it may use by name, unless the user set
// GDAL_DISABLE_READDIR_ON_OPEN otherwise.
void UseGdal();

// While it lives, GDAL's errors and warnings are held instead of printed;
// Reason() gives the last error's text.
class GdalMessages {
public:
    GdalMessages();
    ~GdalMessages();
    GdalMessages(const GdalMessages&) = delete;
    GdalMessages& operator=(const GdalMessages&) = delete;

    // The last error GDAL reported since construction (or the last warning,
    // when `least` is CE_Warning), or `fallback`.
    std::string Reason(const std::string& fallback, CPLErr least = CE_Failure) const;
};

// A GDAL configuration option set on this thread for one operation, unless
// it is set already (by the user, in the environment or as a GDAL option).
class ScopedConfig {
public:
    ScopedConfig(const char* name, const char* value);
    ~ScopedConfig();
    ScopedConfig(const ScopedConfig&) = delete;
    ScopedConfig& operator=(const ScopedConfig&) = delete;

private:
    const char* name_;
    bool set_ = false;
};

}  // namespace quilvane::host
