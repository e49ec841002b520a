/*
 * Quilvane: composes one georeferenced output raster out of many georeferenced
 * source TIFFs. This is the whole boundary of the engine: 32 functions over one
 * process-wide state.
 *
 * Threading: none of these functions takes a lock; call them from one thread at
 * a time. Paths are NUL-terminated narrow strings owned by the caller; the
 * engine copies what it keeps. No function throws and none prints anything.
 *
 * Calling order for one output raster:
 *   TiffInit; TiffCreateFile(output table); TiffAddTable per source;
 *   TiffOpenAllRasters; TiffCreateNewRaster or TiffCreateTmpRaster;
 *   per output row from 0: TiffMakeNewLine, TiffTransfomRow / TiffInsertRowData
 *   per source, TiffDumpCurLineToTiff or TiffDumpCurLine;
 *   TiffCloseNewRaster or TiffCloseTmpRaster; TiffCloseAllRasters; TiffFree.
 *
 * Table indices count from 0 in the order of TiffAddTable; coefficient numbers
 * count from 1. Raster positions are (column, row), map positions (X, Y) metres.
 *
 * Each table's transforms are affine fits of its control points (exact for
 * three, least squares for more). A raster position computed from metres is
 * truncated toward zero, except that a value within 1e-5 pixel of a whole
 * number is that number: rasters cut from one grid map pixel for pixel. A
 * value that is not finite or a pixel outside int's range gives INT_MIN.
 */
#ifndef QUILVANE_QUILVANE_H
#define QUILVANE_QUILVANE_H

/* 32-bit Windows hosts bind with __stdcall; every other platform uses the
 * platform's C convention. */
#if defined(_WIN32) && !defined(_WIN64)
#define QUILVANE_CALL __stdcall
#else
#define QUILVANE_CALL
#endif

/* On Windows the module-definition file exports the plain names and ordinals;
 * elsewhere only these symbols are visible. */
#if defined(_WIN32)
#define QUILVANE_API
#elif defined(QUILVANE_BUILDING_LIBRARY)
#define QUILVANE_API __attribute__((visibility("default")))
#else
#define QUILVANE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Reads and fits a source table; returns its index, or -1 when it cannot be read or fitted. */
QUILVANE_API int QUILVANE_CALL TiffAddTable(const char* path);
/* 1 when the source table's raster rows run along map X (columns along map Y), else 0. */
QUILVANE_API int QUILVANE_CALL TiffCheckRectify(int table);
/* Closes every source reader and any open output; tables and the line stay. */
QUILVANE_API void QUILVANE_CALL TiffCloseAllRasters(void);
/* Finishes and closes the output TIFF, if one is open. */
QUILVANE_API void QUILVANE_CALL TiffCloseNewRaster(void);
/* Closes the raw row file: 0 when closed cleanly or none was open, -1 when closing failed. */
QUILVANE_API int QUILVANE_CALL TiffCloseTmpRaster(void);
/* Reads and fits the output raster's table: 1 on success, 0 when it cannot be read or fitted. */
QUILVANE_API int QUILVANE_CALL TiffCreateFile(const char* path);
/* Creates the output TIFF (needs the source samples count 1 or 3): 1 or 0. */
QUILVANE_API int QUILVANE_CALL TiffCreateNewRaster(const char* path, int width, int height);
/* Creates (or empties) the headerless raw row file: 1 or 0. */
QUILVANE_API int QUILVANE_CALL TiffCreateTmpRaster(const char* path);
/* Writes every table's coefficients, the output table last: 0 on success, -1 on failure. */
QUILVANE_API int QUILVANE_CALL TiffDumpAll(const char* path);
/* Appends width pixels of the line to the raw row file: 1 when all were written, else 0. */
QUILVANE_API int QUILVANE_CALL TiffDumpCurLine(int width);
/* Writes the line as the given row of the output TIFF: 1, or 0 (the TIFF is then closed). */
QUILVANE_API int QUILVANE_CALL TiffDumpCurLineToTiff(int row);
/* Releases readers, tables, the line and any open output; call before unloading. */
QUILVANE_API void QUILVANE_CALL TiffFree(void);
/* Height in rows of the table's source image; 0 when it is not open or the index is bad. */
QUILVANE_API unsigned int QUILVANE_CALL TiffGetImageHeight(int table);
/* Width in pixels of the table's source image; 0 when it is not open or the index is bad. */
QUILVANE_API unsigned int QUILVANE_CALL TiffGetImageWidth(int table);
/* Mean of coefficient k (1..3) of Am2r over all source tables; NaN when there are none. */
QUILVANE_API double QUILVANE_CALL TiffGetMiddleAm2r(int k);
/* Mean of coefficient k (1..3) of Ar2m over all source tables; NaN when there are none. */
QUILVANE_API double QUILVANE_CALL TiffGetMiddleAr2m(int k);
/* Mean of coefficient k (1..3) of Bm2r over all source tables; NaN when there are none. */
QUILVANE_API double QUILVANE_CALL TiffGetMiddleBm2r(int k);
/* Mean of coefficient k (1..3) of Br2m over all source tables; NaN when there are none. */
QUILVANE_API double QUILVANE_CALL TiffGetMiddleBr2m(int k);
/* Output raster column of a map position, truncated toward zero (whole numbers kept). */
QUILVANE_API int QUILVANE_CALL TiffGetNewXByMeters(double x, double y);
/* Map X in metres of an output raster position. */
QUILVANE_API double QUILVANE_CALL TiffGetNewXByRaster(int x, int y);
/* Output raster row of a map position, truncated toward zero (whole numbers kept). */
QUILVANE_API int QUILVANE_CALL TiffGetNewYByMeters(double x, double y);
/* Map Y in metres of an output raster position. */
QUILVANE_API double QUILVANE_CALL TiffGetNewYByRaster(int x, int y);
/* Samples per pixel of the output (from the first source image); 0 before any is opened. */
QUILVANE_API int QUILVANE_CALL TiffGetSamplesCount(void);
/* Source raster column of a map position, truncated (whole numbers kept); 0 for a bad index. */
QUILVANE_API int QUILVANE_CALL TiffGetXByMeters(int table, double x, double y);
/* Map X in metres of a source raster position; 0.0 for a bad index. */
QUILVANE_API double QUILVANE_CALL TiffGetXByRaster(int table, int x, int y);
/* Source raster row of a map position, truncated (whole numbers kept); 0 for a bad index. */
QUILVANE_API int QUILVANE_CALL TiffGetYByMeters(int table, double x, double y);
/* Map Y in metres of a source raster position; 0.0 for a bad index. */
QUILVANE_API double QUILVANE_CALL TiffGetYByRaster(int table, int x, int y);
/* Starts a new composite (releasing anything still held); always 1. */
QUILVANE_API int QUILVANE_CALL TiffInit(void);
/* Fills output columns outStart..outEnd from one source row, stepping srcStart..srcEnd
 * linearly (offsets truncated, whole numbers kept: the last is srcEnd). */
QUILVANE_API void QUILVANE_CALL TiffInsertRowData(int outStart, int outEnd, int table, int srcRow,
                                                  int srcStart, int srcEnd);
/* Starts an output row of width pixels with every sample 255; always -1. */
QUILVANE_API int QUILVANE_CALL TiffMakeNewLine(unsigned int width);
/* Opens the TIFF beside every table (name less 4 characters + ".tif"): 1, or 0 with no tables. */
QUILVANE_API int QUILVANE_CALL TiffOpenAllRasters(void);
/* Maps every pixel of the output row into the source and copies the nearest-below pixel. */
QUILVANE_API void QUILVANE_CALL TiffTransfomRow(int table, int row);

#ifdef __cplusplus
}
#endif

#endif /* QUILVANE_QUILVANE_H */
