/* The public header compiles as C, and a C host can link and call the engine. */
#include "quilvane/quilvane.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

/* Prints the failed expression with its file and line on stderr, then makes main return 1; the
   do-while makes the macro one statement. */
#define CHECK(condition)                                                    \
    do {                                                                    \
        if (!(condition)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            return 1;                                                       \
        }                                                                   \
    } while (0)

int main(int argc, char** argv) {
    char path[4096];
    FILE* table;
    /* Returns 2, not 1, when the argument is missing or the file cannot be opened, so a setup
       failure is told apart from a failed check; the 32 bytes of slack hold the appended file name
       and its terminator. */
    if (argc != 2 || strlen(argv[1]) > sizeof path - 32) return 2;
    snprintf(path, sizeof path, "%s/c_host_table.txt", argv[1]);
    table = fopen(path, "w");
    if (!table) return 2;
    /* The three points give one map unit per pixel, with rows growing as Y falls, so (1005, 1995)
       lies at column 5, row 5. */
    fputs("Label1 (1000.0, 2000.0) (0,0)\nLabel2 (1010.0, 2000.0) (10,0)\nLabel3 (1000.0, 1990.0) (0,10)\n",
          table);
    fclose(table);

    CHECK(TiffInit() == 1);
    CHECK(isnan(TiffGetMiddleAm2r(1)));
    CHECK(TiffCreateFile(path) == 1);
    CHECK(TiffGetNewXByMeters(1005.0, 1995.0) == 5);
    /* The 0 returned here is the index that the next two calls take as their first argument. */
    CHECK(TiffAddTable(path) == 0);
    CHECK(TiffGetYByMeters(0, 1005.0, 1995.0) == 5);
    CHECK(TiffCheckRectify(0) == 1);
    CHECK(TiffAddTable("") == -1);
    TiffFree();
    remove(path);
    return 0;
}
