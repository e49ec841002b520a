// The report page itself: one self-contained HTML file. Every image is
// inline, there is no external script, style or font, and the page forbids
// itself any request (its Content-Security-Policy), so it opens anywhere and
// stays one file. Every name and text it shows is escaped.
// Plain functions: safe on any thread.
#pragma once

#include <string>

#include "report/report_content.h"

namespace quilvane::host {

// The residuals listed, and the tables whose vectors are drawn.
constexpr size_t kListedResiduals = 25;
constexpr size_t kDrawnResidualTables = 500;

// The page for `content`.
std::string RenderReportPage(const ReportContent& content);

}  // namespace quilvane::host
