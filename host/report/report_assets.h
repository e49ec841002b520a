// The report page's style and its little script (hover, zoom and a place to
// point at), inline in every page: nothing is fetched.
// Constants: safe on any thread.
#pragma once

namespace quilvane::host {

extern const char kReportStyle[];
extern const char kReportScript[];

}  // namespace quilvane::host
