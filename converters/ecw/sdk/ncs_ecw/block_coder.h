// Which JPEG 2000 block coder the layer writes with, chosen like a GDAL
// configuration option through the environment variable QUILVANE_JP2_CODER:
// unset, empty or CLASSIC gives the classic coder (read by every JPEG 2000
// reader), HT the high-throughput one (much faster; read by OpenJPEG 2.5 and
// later, so by GDAL and QGIS built on it). Pure functions; thread-safe.
#pragma once

#include <string>

enum class BlockCoder { Classic, HighThroughput };

constexpr const char* kBlockCoderVariable = "QUILVANE_JP2_CODER";

struct BlockCoderChoice {
    bool ok = true;
    BlockCoder coder = BlockCoder::Classic;
    std::string error;  // why the setting cannot be followed, when !ok
};

// True when this build of the layer includes the high-throughput coder.
bool HighThroughputCoderBuilt();

// Interprets a setting (null when unset; letter case does not matter) for a
// build with or without the high-throughput coder. An unknown value, or HT in
// a build without it, is refused with the reason.
BlockCoderChoice ChooseBlockCoder(const char* setting, bool highThroughputBuilt);

// The choice for this process, from its environment and this build.
BlockCoderChoice BlockCoderFromEnvironment();
