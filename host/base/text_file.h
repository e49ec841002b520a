// Small text files the host writes beside the mosaic or for the engine
// (world files, tables): whole or not at all.
// A plain function: safe on any thread for different paths.
#pragma once

#include <string>

#include "common/status.h"

namespace quilvane::host {

// Writes `text` to `path`, replacing any file there. When it cannot be
// written completely, the system's reason comes back and no partial file
// stays.
Status WriteTextFile(const std::string& path, const std::string& text);

}  // namespace quilvane::host
