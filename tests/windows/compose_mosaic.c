/*
 * Composes one fixed mosaic through the engine's exports, linked the way a
 * host links them: against the import library on Windows, the shared library
 * elsewhere. Built for both, so that the Linux run and the run under wine
 * can be compared file for file.
 *
 *   compose_mosaic make DIR      writes the source images, their tables and
 *                                the output table into DIR
 *   compose_mosaic run PREFIX    composes the mosaic of the current directory
 *                                (made by "make") into PREFIX.kqr (raw rows),
 *                                PREFIX-coefficients.txt (TiffDumpAll) and
 *                                PREFIX-queries.txt (answers of the coordinate
 *                                queries, doubles as their 64-bit patterns);
 *                                PREFIX-size.txt: "samples width height"
 *   compose_mosaic archive       writes an archive of small sheets into the
 *                                current directory and composes it, with one
 *                                sheet that the engine had to close replaced
 *                                by another file before the rows are made:
 *                                its area must stay white, every other pixel
 *                                must be its sheet's
 *
 * The sources sit at UTM-sized coordinates: one on the output's own grid
 * shifted by whole pixels (every mapped position lands exactly on a pixel
 * edge, where 80-bit and 64-bit arithmetic truncate differently), one at
 * twice its resolution on the same grid, one rotated, one mirrored left to
 * right and turned a little, one mirrored top to bottom at a coarser pixel.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quilvane/quilvane.h"

#define OUT_W 360
#define OUT_H 260
#define SAMPLES 3

static const double kEast = 487312.35; /* output pixel (0, 0) */
static const double kNorth = 5423871.65;
static const double kPixel = 0.3;

struct Source {
    const char* name; /* table file; the image is the same name with ".tif" */
    int width, height;
    double pixel;   /* metres per pixel */
    double degrees; /* rotation of the image's axes, counter-clockwise */
    int mirrorX;    /* columns run west instead of east */
    int mirrorY;    /* rows run north instead of south */
    double c0, r0;  /* output pixel position of the source's pixel (0, 0) */
    int points;     /* control points in its table: 3 (exact) or more */
};

static const struct Source kSources[] = {
    {"aligned.txt", 180, 130, 0.3, 0.0, 0, 0, 12.0, 7.0, 3},
    {"fine.txt", 150, 110, 0.15, 0.0, 0, 0, 200.0, 150.0, 4},
    {"rotated.txt", 170, 120, 0.35, 30.0, 0, 0, 150.0, 20.0, 4},
    {"mirrored.txt", 140, 100, 0.25, -10.0, 1, 0, 330.0, 90.0, 3},
    {"flipped.txt", 80, 60, 0.6, 5.0, 0, 1, 40.0, 250.0, 5},
};
#define SOURCE_COUNT (int)(sizeof kSources / sizeof kSources[0])

/* Map position of a source's raster position (column, row). */
static void SourceToMap(const struct Source* s, double c, double r, double* east, double* north) {
    const double a = s->degrees * 3.14159265358979323846 / 180.0;
    const double u = (s->mirrorX ? -c : c) * s->pixel; /* along the image's x axis */
    const double v = (s->mirrorY ? -r : r) * s->pixel; /* along its y axis, southward */
    *east = kEast + s->c0 * kPixel + u * cos(a) + v * sin(a);
    *north = kNorth - s->r0 * kPixel + u * sin(a) - v * cos(a);
}

/* Sample b of source k's pixel (c, r): the blue sample carries the source
 * number, so the mosaic shows which source won each pixel. */
static unsigned char Sample(int k, int c, int r, int b) {
    if (b == 0) return (unsigned char)((c * 7 + r * 3 + k * 50) & 255);
    if (b == 1) return (unsigned char)((c ^ (r * 5)) & 255);
    return (unsigned char)(40 * (k + 1) + ((c + r) & 31));
}

static int WriteBytes(const char* path, const void* data, size_t size) {
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    const int ok = fwrite(data, 1, size, f) == size;
    return (fclose(f) == 0) & ok;
}

static void Put16(unsigned char* p, unsigned v) {
    p[0] = (unsigned char)(v & 255);
    p[1] = (unsigned char)(v >> 8);
}
static void Put32(unsigned char* p, unsigned long v) {
    Put16(p, (unsigned)(v & 0xffff));
    Put16(p + 2, (unsigned)(v >> 16));
}

/* An uncompressed little-endian RGB TIFF of Sample(k, ...), 16 rows per strip. */
static int WriteTiff(int k, int width, int height, const char* path) {
    const unsigned long rowBytes = (unsigned long)width * SAMPLES;
    const int perStrip = 16, strips = (height + perStrip - 1) / perStrip;
    const unsigned long pixels = rowBytes * (unsigned long)height;
    const int entries = 10;
    const unsigned long ifd = 8 + pixels + (pixels & 1);
    const unsigned long extra = ifd + 2 + 12UL * entries + 4; /* bits per sample, then the strip arrays */
    const unsigned long offsets = extra + 6, counts = offsets + 4UL * strips;
    const unsigned long size = counts + 4UL * strips;
    unsigned char* t = calloc(size, 1);
    if (!t) return 0;
    memcpy(t, "II*\0", 4);
    Put32(t + 4, ifd);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            for (int b = 0; b < SAMPLES; ++b) t[8 + r * rowBytes + c * SAMPLES + b] = Sample(k, c, r, b);
    unsigned char* e = t + ifd;
    Put16(e, entries);
    e += 2;
    /* tag, type (3 short, 4 long), count, value or offset */
    const unsigned long tags[10][4] = {
        {256, 4, 1, (unsigned long)width},
        {257, 4, 1, (unsigned long)height},
        {258, 3, 3, extra},
        {259, 3, 1, 1},
        {262, 3, 1, 2},
        {273, 4, (unsigned long)strips, strips > 1 ? offsets : 8},
        {277, 3, 1, SAMPLES},
        {278, 4, 1, (unsigned long)perStrip},
        {279, 4, (unsigned long)strips, strips > 1 ? counts : pixels},
        {284, 3, 1, 1},
    };
    for (int i = 0; i < entries; ++i, e += 12) {
        Put16(e, (unsigned)tags[i][0]);
        Put16(e + 2, (unsigned)tags[i][1]);
        Put32(e + 4, tags[i][2]);
        if (tags[i][1] == 3 && tags[i][2] == 1)
            Put16(e + 8, (unsigned)tags[i][3]);
        else
            Put32(e + 8, tags[i][3]);
    }
    Put32(e, 0);
    for (int b = 0; b < 3; ++b) Put16(t + extra + 2 * b, 8);
    for (int i = 0; i < strips; ++i) {
        const int rows = (i + 1) * perStrip <= height ? perStrip : height - i * perStrip;
        Put32(t + offsets + 4 * i, 8 + (unsigned long)i * perStrip * rowBytes);
        Put32(t + counts + 4 * i, (unsigned long)rows * rowBytes);
    }
    const int ok = WriteBytes(path, t, size);
    free(t);
    return ok;
}

static int WriteSourceTiff(int k, const char* path) {
    return WriteTiff(k, kSources[k].width, kSources[k].height, path);
}

static int WriteTable(const char* path, const char* title, const double (*points)[4], int count) {
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    fprintf(f, "%s\r\n", title);
    for (int i = 0; i < count; ++i)
        fprintf(f, "Label%d (%.3f, %.3f) (%d,%d)\r\n", i + 1, points[i][0], points[i][1], (int)points[i][2],
                (int)points[i][3]);
    return fclose(f) == 0;
}

static int Make(const char* dir) {
    char path[1024];
    double points[5][4];
    /* The output table: its four corners, fitted by least squares. */
    const int corners[4][2] = {{0, 0}, {OUT_W, 0}, {0, OUT_H}, {OUT_W, OUT_H}};
    for (int i = 0; i < 4; ++i) {
        points[i][0] = kEast + corners[i][0] * kPixel;
        points[i][1] = kNorth - corners[i][1] * kPixel;
        points[i][2] = corners[i][0];
        points[i][3] = corners[i][1];
    }
    snprintf(path, sizeof path, "%s/output.txt", dir);
    if (!WriteTable(path, "Output raster", (const double(*)[4])points, 4)) return 0;
    for (int k = 0; k < SOURCE_COUNT; ++k) {
        const struct Source* s = &kSources[k];
        /* Corners first, then the middle as a fifth point. */
        const int at[5][2] = {
            {0, 0}, {s->width, 0}, {0, s->height}, {s->width, s->height}, {s->width / 2, s->height / 3}};
        for (int i = 0; i < s->points; ++i) {
            SourceToMap(s, at[i][0], at[i][1], &points[i][0], &points[i][1]);
            points[i][2] = at[i][0];
            points[i][3] = at[i][1];
        }
        snprintf(path, sizeof path, "%s/%s", dir, s->name);
        if (!WriteTable(path, s->name, (const double(*)[4])points, s->points)) return 0;
        snprintf(path, sizeof path, "%s/%.*s.tif", dir, (int)strlen(s->name) - 4, s->name);
        if (!WriteSourceTiff(k, path)) return 0;
    }
    return 1;
}

static int passed = 0, failed = 0;

static void Check(int ok, const char* what) {
    printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (ok)
        ++passed;
    else
        ++failed;
}

/* A double as the 16 hex digits of its bits: the same text wherever the
 * value is the same, whatever printf does with doubles. */
static void PutDouble(FILE* f, double v) {
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    fprintf(f, " %08lx%08lx", (unsigned long)(bits >> 32), (unsigned long)(bits & 0xffffffffu));
}

static void WriteQueries(FILE* f) {
    for (int k = 1; k <= 3; ++k) {
        fprintf(f, "middle %d", k);
        PutDouble(f, TiffGetMiddleAm2r(k));
        PutDouble(f, TiffGetMiddleBm2r(k));
        PutDouble(f, TiffGetMiddleAr2m(k));
        PutDouble(f, TiffGetMiddleBr2m(k));
        fputc('\n', f);
    }
    /* Every 7th output pixel position: to metres, and back into each source. */
    for (int r = -3; r < OUT_H + 3; r += 7) {
        for (int c = -3; c < OUT_W + 3; c += 7) {
            const double x = TiffGetNewXByRaster(c, r), y = TiffGetNewYByRaster(c, r);
            fprintf(f, "%d %d", c, r);
            PutDouble(f, x);
            PutDouble(f, y);
            fprintf(f, " %d %d", TiffGetNewXByMeters(x, y), TiffGetNewYByMeters(x, y));
            for (int k = 0; k < SOURCE_COUNT; ++k) {
                fprintf(f, " %d %d", TiffGetXByMeters(k, x, y), TiffGetYByMeters(k, x, y));
                PutDouble(f, TiffGetXByRaster(k, c, r));
                PutDouble(f, TiffGetYByRaster(k, c, r));
            }
            fputc('\n', f);
        }
    }
    for (int k = 0; k < SOURCE_COUNT; ++k)
        fprintf(f, "source %d: %u x %u, rectified %d\n", k, TiffGetImageWidth(k), TiffGetImageHeight(k),
                TiffCheckRectify(k));
}

static int Run(const char* prefix) {
    char path[1024], what[200];
    Check(TiffInit() == 1, "TiffInit");
    Check(TiffCreateFile("output.txt") == 1, "TiffCreateFile output.txt");
    for (int k = 0; k < SOURCE_COUNT; ++k) {
        snprintf(what, sizeof what, "TiffAddTable %s is source %d", kSources[k].name, k);
        Check(TiffAddTable(kSources[k].name) == k, what);
    }
    Check(TiffOpenAllRasters() == 1 && TiffGetSamplesCount() == SAMPLES, "TiffOpenAllRasters: RGB sources");
    snprintf(path, sizeof path, "%s.kqr", prefix);
    Check(TiffCreateTmpRaster(path) == 1, "TiffCreateTmpRaster");

    /* Which source each output pixel came from, read back from the raw rows. */
    long won[SOURCE_COUNT + 1] = {0};
    int rowsOk = 1;
    unsigned char* row = malloc(OUT_W * SAMPLES);
    if (!row) return 1;
    for (int r = 0; r < OUT_H; ++r) {
        TiffMakeNewLine(OUT_W);
        for (int k = 0; k < SOURCE_COUNT; ++k) TiffTransfomRow(k, r);
        rowsOk &= TiffDumpCurLine(OUT_W) == 1;
    }
    Check(rowsOk, "every row written");
    Check(TiffCloseTmpRaster() == 0, "TiffCloseTmpRaster");
    FILE* raw = fopen(path, "rb");
    int rowsRead = 0;
    while (raw && fread(row, 1, OUT_W * SAMPLES, raw) == OUT_W * SAMPLES) {
        ++rowsRead;
        for (int c = 0; c < OUT_W; ++c) {
            const unsigned char* p = row + c * SAMPLES;
            const int k = p[2] / 40 - 1;
            if (p[0] == 255 && p[1] == 255 && p[2] == 255)
                ++won[SOURCE_COUNT];
            else if (k >= 0 && k < SOURCE_COUNT)
                ++won[k];
        }
    }
    if (raw) fclose(raw);
    free(row);
    Check(rowsRead == OUT_H, "raw row file holds every row");
    for (int k = 0; k < SOURCE_COUNT; ++k) {
        snprintf(what, sizeof what, "%s shows in %ld pixels", kSources[k].name, won[k]);
        Check(won[k] > 1000, what);
    }
    snprintf(what, sizeof what, "%ld pixels uncovered", won[SOURCE_COUNT]);
    Check(won[SOURCE_COUNT] > 1000, what);

    snprintf(path, sizeof path, "%s-size.txt", prefix);
    FILE* size = fopen(path, "wb");
    int sizeOk = size != NULL;
    if (size) {
        sizeOk = fprintf(size, "%d %d %d\n", SAMPLES, OUT_W, OUT_H) > 0;
        sizeOk &= fclose(size) == 0;
    }
    Check(sizeOk, "size file");

    snprintf(path, sizeof path, "%s-coefficients.txt", prefix);
    Check(TiffDumpAll(path) == 0, "TiffDumpAll");
    snprintf(path, sizeof path, "%s-queries.txt", prefix);
    FILE* q = fopen(path, "wb");
    Check(q != NULL, "queries file");
    if (q) {
        WriteQueries(q);
        Check(fclose(q) == 0, "queries written");
    }
    TiffCloseAllRasters();
    TiffFree();
    printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}

/* The archive: a grid of small sheets, more than the engine keeps open at
 * once (at most 1 024 handles), each on the output's grid. */
#define GRID_COLS 40
#define GRID_ROWS 28
#define SHEET 8
#define SHEETS (GRID_COLS * GRID_ROWS)
#define REPLACED (SHEETS - 2) /* closed after TiffOpenAllRasters by then */

static int MakeArchive(void) {
    char name[64];
    double points[4][4];
    const int corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int k = -1; k < SHEETS; ++k) {
        /* k = -1: the output table, over the whole grid. */
        const int width = k < 0 ? GRID_COLS * SHEET : SHEET, height = k < 0 ? GRID_ROWS * SHEET : SHEET;
        const int c0 = k < 0 ? 0 : k % GRID_COLS * SHEET, r0 = k < 0 ? 0 : k / GRID_COLS * SHEET;
        for (int i = 0; i < 4; ++i) {
            points[i][2] = corners[i][0] * width;
            points[i][3] = corners[i][1] * height;
            points[i][0] = kEast + (c0 + points[i][2]) * kPixel;
            points[i][1] = kNorth - (r0 + points[i][3]) * kPixel;
        }
        snprintf(name, sizeof name, k < 0 ? "output.txt" : "sheet-%04d.txt", k);
        if (!WriteTable(name, name, (const double(*)[4])points, 4)) return 0;
        snprintf(name, sizeof name, "sheet-%04d.tif", k);
        if (k >= 0 && !WriteTiff(k, SHEET, SHEET, name)) return 0;
    }
    return 1;
}

static int Archive(void) {
    char name[64], what[200];
    const int width = GRID_COLS * SHEET, height = GRID_ROWS * SHEET;
    Check(MakeArchive(), "archive written");
    Check(TiffInit() == 1 && TiffCreateFile("output.txt") == 1, "TiffCreateFile output.txt");
    int added = 1;
    for (int k = 0; k < SHEETS; ++k) {
        snprintf(name, sizeof name, "sheet-%04d.txt", k);
        added &= TiffAddTable(name) == k;
    }
    Check(added, "every sheet's table added in order");
    Check(TiffOpenAllRasters() == 1, "TiffOpenAllRasters");
    /* Same size, other pixels: only the file itself tells it from the one
     * that was checked. */
    snprintf(name, sizeof name, "sheet-%04d.tif", REPLACED);
    Check(WriteTiff(REPLACED + 1, SHEET, SHEET, "replacement.tif") && remove(name) == 0 &&
              rename("replacement.tif", name) == 0,
          "one closed sheet replaced");
    Check(TiffCreateTmpRaster("archive.kqr") == 1, "TiffCreateTmpRaster");
    int rowsOk = 1;
    for (int r = 0; r < height; ++r) {
        TiffMakeNewLine((unsigned)width);
        for (int k = 0; k < SHEETS; ++k) TiffTransfomRow(k, r);
        rowsOk &= TiffDumpCurLine((unsigned)width) == 1;
    }
    Check(rowsOk, "every row written");
    Check(TiffCloseTmpRaster() == 0, "TiffCloseTmpRaster");
    TiffCloseAllRasters();
    TiffFree();

    long wrong = 0, rows = 0, white = 0;
    unsigned char* row = malloc((size_t)width * SAMPLES);
    FILE* raw = fopen("archive.kqr", "rb");
    while (row && raw && fread(row, 1, (size_t)width * SAMPLES, raw) == (size_t)width * SAMPLES) {
        for (int c = 0; c < width; ++c) {
            const int k = rows / SHEET * GRID_COLS + c / SHEET;
            for (int b = 0; b < SAMPLES; ++b) {
                const unsigned char want = k == REPLACED ? 255 : Sample(k, c % SHEET, rows % SHEET, b);
                wrong += row[c * SAMPLES + b] != want;
                white += k == REPLACED && row[c * SAMPLES + b] == 255;
            }
        }
        ++rows;
    }
    if (raw) fclose(raw);
    free(row);
    Check(rows == height, "raw row file holds every row");
    snprintf(what, sizeof what, "the replaced sheet left white (%ld of %d samples)", white,
             SHEET * SHEET * SAMPLES);
    Check(white == SHEET * SHEET * SAMPLES, what);
    snprintf(what, sizeof what, "%ld samples differ from their sheet's", wrong);
    Check(wrong == 0, what);
    printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "make") == 0) {
        if (Make(argv[2])) return 0;
        fprintf(stderr, "compose_mosaic: cannot write the test data into %s\n", argv[2]);
        return 1;
    }
    if (argc == 3 && strcmp(argv[1], "run") == 0) return Run(argv[2]);
    if (argc == 2 && strcmp(argv[1], "archive") == 0) return Archive();
    fprintf(stderr, "usage: compose_mosaic make DIR | compose_mosaic run PREFIX | compose_mosaic archive\n");
    return 2;
}
