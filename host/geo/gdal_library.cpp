/*
 * Sets GDAL up once and provides two scoped helpers. GdalMessages holds GDAL's messages quietly
 * for its lifetime, so Reason can read the last one. ScopedConfig sets a thread-local option only
 * when none is set, and clears it again on destruction.
 */
#include "geo/gdal_library.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

namespace quilvane::host {

void UseGdal() {
    // A function-local static runs the setup exactly once.
    static const bool ready = [] {
        // Set only when unset, so a user's choice is kept.
        if (!CPLGetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", nullptr))
            CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "YES");
        GDALAllRegister();
        return true;
    }();
    (void)ready;
}

GdalMessages::GdalMessages() {
    UseGdal();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // Reason then sees only errors raised after construction.
    CPLErrorReset();
}

GdalMessages::~GdalMessages() { CPLPopErrorHandler(); }

std::string GdalMessages::Reason(const std::string& fallback, CPLErr least) const {
    const char* last = CPLGetLastErrorMsg();
    // Below the requested level, or with an empty message, the fallback is returned.
    if (CPLGetLastErrorType() < least || !last || !*last) return fallback;
    return last;
}

ScopedConfig::ScopedConfig(const char* name, const char* value) : name_(name) {
    // Already set, so set_ stays false and the destructor leaves it alone.
    if (CPLGetConfigOption(name, nullptr)) return;
    CPLSetThreadLocalConfigOption(name, value);
    set_ = true;
}

ScopedConfig::~ScopedConfig() {
    if (set_) CPLSetThreadLocalConfigOption(name_, nullptr);
}

}  // namespace quilvane::host
