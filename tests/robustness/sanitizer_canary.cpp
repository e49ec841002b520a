// Deliberate faults, one per argument, that the sanitizer build must stop on.
// Run only in that build: it proves that reports are produced and that a
// report ends the process instead of letting the program carry on.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
// volatile keeps the compiler from proving the faults away.
volatile int g_index = 8;
volatile int g_big = std::numeric_limits<int>::max();
volatile double g_huge = 1e300;
void* volatile g_lost = nullptr;
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const char* fault = argv[1];
    if (std::strcmp(fault, "heap-overflow") == 0) {
        // Through memset, so that the address check reports it rather than
        // the undefined-behaviour check of the object's size.
        g_lost = std::malloc(8);
        std::memset(g_lost, 1, static_cast<size_t>(g_index) + 1);
        std::free(g_lost);
    } else if (std::strcmp(fault, "leak") == 0) {
        g_lost = std::malloc(64);
        g_lost = nullptr;
    } else if (std::strcmp(fault, "signed-overflow") == 0) {
        int sum = g_big + 1;
        std::printf("%d\n", sum);
    } else if (std::strcmp(fault, "float-cast") == 0) {
        int truncated = static_cast<int>(g_huge);
        std::printf("%d\n", truncated);
    } else {
        return 2;
    }
    std::printf("continued after the fault\n");
    return 0;
}
