/* Binds the installed engine through its installed header and prints "ok"
 * when the calls a host starts with answer as documented. */
#include <quilvane/quilvane.h>
#include <stdio.h>

int main(int argc, char** argv) {
    const char* missing = argc > 1 ? argv[1] : "no-such-table.txt";
    if (TiffInit() != 1) return 1;
    if (TiffGetSamplesCount() != 0) return 2;
    if (TiffOpenAllRasters() != 0) return 3; /* no tables yet */
    if (TiffAddTable(missing) != -1) return 4;
    TiffFree();
    puts("ok");
    return 0;
}
