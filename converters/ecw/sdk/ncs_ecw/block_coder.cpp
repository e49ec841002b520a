/*
 * Turns the coder setting into a BlockCoderChoice. Null, empty or CLASSIC keeps the default
 * classic coder. HT selects the high-throughput coder only when the build defines
 * QUILVANE_HAVE_OPENJPH. Any other text is refused with a message naming the variable.
 * BlockCoderFromEnvironment reads the variable afresh on each call.
 */
#include "ncs_ecw/block_coder.h"

#include <cctype>
#include <cstdlib>

namespace {

// Only the text side is upper-cased, so `word` must be given in capitals. The lengths must match
// too: "ht" matches HT, but "HTX" does not.
bool SameLetters(const std::string& text, const char* word) {
    std::string::size_type i = 0;
    for (; word[i] != '\0'; ++i) {
        if (i >= text.size() ||
            std::toupper(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(word[i])) {
            return false;
        }
    }
    return i == text.size();
}

}  // namespace

bool HighThroughputCoderBuilt() {
#ifdef QUILVANE_HAVE_OPENJPH
    return true;
#else
    return false;
#endif
}

BlockCoderChoice ChooseBlockCoder(const char* setting, bool highThroughputBuilt) {
    BlockCoderChoice choice;
    const std::string value = setting != nullptr ? setting : "";
    if (value.empty() || SameLetters(value, "CLASSIC")) return choice;
    if (SameLetters(value, "HT")) {
        if (!highThroughputBuilt) {
            choice.ok = false;
            choice.error = std::string(kBlockCoderVariable) +
                           "=HT: the high-throughput block coder is not available in this build";
            return choice;
        }
        choice.coder = BlockCoder::HighThroughput;
        return choice;
    }
    choice.ok = false;
    choice.error = std::string(kBlockCoderVariable) + "='" + value + "' is not a block coder (HT or CLASSIC)";
    return choice;
}

BlockCoderChoice BlockCoderFromEnvironment() {
    return ChooseBlockCoder(std::getenv(kBlockCoderVariable), HighThroughputCoderBuilt());
}
