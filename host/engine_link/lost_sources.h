// Sources lost while composing: the engine opened them, but could not open
// them again when it next needed them (gone, unreadable, or another file at
// their path). Calls into the engine: the thread that holds the session.
#pragma once

#include <string>
#include <vector>

#include "engine_link/source.h"

namespace quilvane::host {

// Warns of each such source by name and reason: its area keeps what the
// other sources or the fill put there from then on.
void ReportLostSources(const std::vector<Source>& sources);

// The image such a warning names, as it named it (a band's come through its
// job as text); empty when `warning` is no such warning.
std::string LostSourceImage(const std::string& warning);

}  // namespace quilvane::host
