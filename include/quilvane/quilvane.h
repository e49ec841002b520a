/*
 * Quilvane: composes one georeferenced output raster out of many georeferenced
 * source TIFFs. This is the whole boundary of the engine: 32 functions over one
 * process-wide state.
 *
 * Threading: none of these functions takes a lock; call them from one thread at
 * a time. Paths are NUL-terminated narrow strings owned by the caller; the
 * engine copies what it keeps. No function throws and none prints anything:
 * each reports through its result alone, as stated above it.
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

/* ---- Starting ------------------------------------------------------------ */

/* Starts a new composite. Releases what an earlier composite still holds (the
 * source readers, an open raw row file or output TIFF, both closed without a
 * report, and the line) and sets the samples count to 0. The output table, the
 * source tables and the line width stay as they are: call TiffFree first to
 * drop the tables. Returns 1, always. */
QUILVANE_API int QUILVANE_CALL TiffInit(void);

/* ---- Tables: reading, fitting, coordinate queries ------------------------ */

/* Reads the control-point table at path (a text file whose lines holding
 * "Label" carry "(map X, map Y) (column, row)") as the output raster's table
 * and fits its transforms both ways: exactly through three points, by least
 * squares through more.
 * Returns 1. With fewer than three points the table's name and points are
 * replaced and its previous coefficients stay in effect.
 * On failure returns 0 and the output table is unchanged: path is NULL, the
 * file cannot be opened or read, a control-point line lacks its two bracketed
 * groups or their commas, a map value is not finite, a raster value lies
 * outside int, or the points admit no unique, finite fit (three or more on
 * one line, say). */
QUILVANE_API int QUILVANE_CALL TiffCreateFile(const char* path);

/* Reads and fits a source table as TiffCreateFile does and appends it to the
 * source tables.
 * Returns its index: the number of tables before the call. A table with fewer
 * than three points is appended all the same, with empty transforms (its
 * coordinate queries answer 0).
 * On failure returns -1 and the tables are unchanged (the cases of
 * TiffCreateFile, or INT_MAX tables already).
 * A table added after TiffOpenAllRasters has no reader until the next
 * TiffOpenAllRasters. */
QUILVANE_API int QUILVANE_CALL TiffAddTable(const char* path);

/* Map X and map Y in metres of the output raster position (x = column,
 * y = row), from the output table's fit; 0.0 before any table was fitted. */
QUILVANE_API double QUILVANE_CALL TiffGetNewXByRaster(int x, int y);
QUILVANE_API double QUILVANE_CALL TiffGetNewYByRaster(int x, int y);

/* Output raster column and row of the map position (x, y) in metres,
 * truncated as stated at the top; 0 before any table was fitted. */
QUILVANE_API int QUILVANE_CALL TiffGetNewXByMeters(double x, double y);
QUILVANE_API int QUILVANE_CALL TiffGetNewYByMeters(double x, double y);

/* Map X and map Y in metres of a raster position of source table `table`.
 * Returns 0.0 for an index outside 0 .. tables - 1 and for a table without
 * transforms. */
QUILVANE_API double QUILVANE_CALL TiffGetXByRaster(int table, int x, int y);
QUILVANE_API double QUILVANE_CALL TiffGetYByRaster(int table, int x, int y);

/* Raster column and row in source table `table` of the map position (x, y),
 * truncated as stated at the top. Returns 0 for an index outside
 * 0 .. tables - 1 and for a table without transforms. */
QUILVANE_API int QUILVANE_CALL TiffGetXByMeters(int table, double x, double y);
QUILVANE_API int QUILVANE_CALL TiffGetYByMeters(int table, double x, double y);

/* Mean over all source tables of coefficient k (1 = constant, 2 = first
 * coordinate, 3 = second) of Am2r (raster column from metres), Bm2r (raster
 * row from metres), Ar2m (map X from raster) or Br2m (map Y from raster).
 * A table without transforms, and every table for a k outside 1..3, adds
 * 0.0. Returns NaN when there are no source tables. */
QUILVANE_API double QUILVANE_CALL TiffGetMiddleAm2r(int k);
QUILVANE_API double QUILVANE_CALL TiffGetMiddleBm2r(int k);
QUILVANE_API double QUILVANE_CALL TiffGetMiddleAr2m(int k);
QUILVANE_API double QUILVANE_CALL TiffGetMiddleBr2m(int k);

/* Whether source table `table` is rectified: its raster rows run along map X
 * and its columns along map Y. Takes its first two control points; a step
 * from the first along the axis in which they lie further apart must keep
 * the first point's raster row (along X) or column (along Y).
 * Returns 1 or 0; 0 also for an index outside the list and for a table with
 * fewer than two points. */
QUILVANE_API int QUILVANE_CALL TiffCheckRectify(int table);

/* Writes every source table's name and coefficients, then the output
 * table's: five lines each, "%16.8f" values with a full stop, every line
 * ending CR CR LF. The file is created or replaced.
 * Returns 0 when the whole file was written and closed, -1 when path is
 * NULL, the file cannot be created, or a write or the close fails (what was
 * written may be left on disk). Changes no table. */
QUILVANE_API int QUILVANE_CALL TiffDumpAll(const char* path);

/* ---- Sources --------------------------------------------------------------- */

/* Makes one reader per source table (closing the readers of an earlier call
 * first) and opens the TIFF beside each table: its name less its last four
 * characters, followed by ".tif". The first image sets the samples count;
 * every other image must have the same count. An image that does not open or
 * that the engine refuses (not 8 bits per sample, separate sample planes, rows
 * not of width x samples bytes, no pixels, blocks beyond the engine's limits,
 * another samples count than the first) leaves its reader closed, without a
 * report: its sizes are 0 and it contributes no pixels.
 * When the first image is refused, the samples count is 0 and no reader
 * opens. A table whose name is shorter than four characters opens nothing.
 * Returns 1, or 0 when there are no source tables (then nothing changes). */
QUILVANE_API int QUILVANE_CALL TiffOpenAllRasters(void);

/* Width in pixels and height in rows of the image of source table `table`.
 * Returns 0 when the index has no reader (before TiffOpenAllRasters, after
 * TiffCloseAllRasters or TiffFree, or for a table added since) or its image
 * did not open. */
QUILVANE_API unsigned int QUILVANE_CALL TiffGetImageWidth(int table);
QUILVANE_API unsigned int QUILVANE_CALL TiffGetImageHeight(int table);

/* Samples per pixel of the output (1 grey, 3 RGB), taken from the first
 * source image by TiffOpenAllRasters. Returns 0 before that, after TiffInit,
 * and when the first image did not open; TiffFree leaves it. */
QUILVANE_API int QUILVANE_CALL TiffGetSamplesCount(void);

/* ---- The output line ------------------------------------------------------- */

/* Starts an output row: the first width x samples bytes of the line become
 * 255 (the value of every pixel no source covers) and the line width becomes
 * width. The first call after TiffInit or TiffFree makes the line; a later,
 * wider call grows it; bytes beyond width x samples keep their values.
 * A line of more than 1 GiB (width x samples) is refused: the call is
 * ignored, the line and the line width stay as they were.
 * Returns -1, always.
 * Requires TiffOpenAllRasters first: before it the samples count is 0 and the
 * line has no bytes. */
QUILVANE_API int QUILVANE_CALL TiffMakeNewLine(unsigned int width);

/* Composes source table `table` into output row `row` of the line: each
 * output pixel whose position, mapped through the output table to metres and
 * from there into the source, lands inside the source image takes that
 * source pixel (a later source overwrites an earlier one). Pixels it does not
 * reach keep their values, and so do all of them when the index has no
 * reader, its image did not open, either table has no transforms or no line
 * was made. Only the pixels the line holds at the current samples count are
 * written. Reports nothing: a source row that fails to decode leaves its
 * pixels as they were.
 * Requires TiffMakeNewLine for the row. */
QUILVANE_API void QUILVANE_CALL TiffTransfomRow(int table, int row);

/* Fills output columns outStart .. outEnd (inclusive) of the line from row
 * srcRow of source table `table`, stepping linearly from source column
 * srcStart to srcEnd (offsets truncated as stated at the top, so the last is
 * srcEnd). Columns outside the line or the source row are skipped. Nothing
 * happens when outEnd < outStart, srcRow lies outside the image or fails to
 * decode, or in the cases of TiffTransfomRow. */
QUILVANE_API void QUILVANE_CALL TiffInsertRowData(int outStart, int outEnd, int table, int srcRow,
                                                  int srcStart, int srcEnd);

/* ---- Outputs ---------------------------------------------------------------- */

/* Creates (or empties) the raw row file at path: headerless rows of width x
 * samples bytes, top row first.
 * Returns 1. On failure returns 0: path is NULL or cannot be opened (nothing
 * is held), or a raw row file is already open (it stays open and keeps
 * receiving rows). */
QUILVANE_API int QUILVANE_CALL TiffCreateTmpRaster(const char* path);

/* Appends the first width x samples bytes of the line to the raw row file.
 * Returns 1 when all were written (width 0 writes nothing). Returns 0, with
 * nothing written and the file still open, when no raw row file is open, no
 * line was made, width is negative or asks for more than the line holds;
 * returns 0 also when the write fails (the file stays open; part of the row
 * may have reached it). */
QUILVANE_API int QUILVANE_CALL TiffDumpCurLine(int width);

/* Closes the raw row file. Returns 0 when it closed cleanly or none was open,
 * -1 when closing failed (rows still buffered could not be written); the file
 * is released either way, and a new one can be created. */
QUILVANE_API int QUILVANE_CALL TiffCloseTmpRaster(void);

/* Creates (or replaces) the output TIFF at path, width x height pixels,
 * uncompressed, with the samples count of TiffOpenAllRasters: tags
 * ImageWidth, ImageLength, Orientation 1, SamplesPerPixel, BitsPerSample 8,
 * PlanarConfiguration 1, Compression 1 and PhotometricInterpretation 1 (grey)
 * or 2 (RGB).
 * Returns 1. On failure returns 0: path is NULL, width or height is not
 * positive, or the file cannot be created (nothing is written or held); a
 * TIFF is already open (it stays open and the path is not touched); or the
 * samples count is neither 1 nor 3, as before TiffOpenAllRasters: the file
 * has then been created and closed, and is left on disk as libtiff leaves
 * it. */
QUILVANE_API int QUILVANE_CALL TiffCreateNewRaster(const char* path, int width, int height);

/* Writes the line as row `row` of the output TIFF (the TIFF's width x samples
 * bytes from the start of the line). Rows go in order: 0, 1, 2, ...; the last
 * row also flushes the file, so a failure to finish it shows here.
 * Returns 1. Returns 0 and writes nothing when no TIFF is open or no line was
 * made; likewise, the TIFF staying open for the right row, when the line
 * holds fewer bytes than a row or row is not the one after the last written
 * (negative, beyond the height, repeated or ahead). Returns 0 when the write
 * fails: the TIFF is then closed and left on disk as libtiff leaves it, and a
 * new one can be created. */
QUILVANE_API int QUILVANE_CALL TiffDumpCurLineToTiff(int row);

/* Finishes and closes the output TIFF, if one is open; a new one can then be
 * created. Reports nothing: write the last row with TiffDumpCurLineToTiff to
 * learn whether the file is complete. */
QUILVANE_API void QUILVANE_CALL TiffCloseNewRaster(void);

/* ---- Teardown ---------------------------------------------------------------- */

/* Closes every source reader, the raw row file and the output TIFF (each
 * with the rows written so far, without a report). The tables, the line, the
 * line width and the samples count stay, so TiffOpenAllRasters can open the
 * same sources again. Calling it again does nothing. */
QUILVANE_API void QUILVANE_CALL TiffCloseAllRasters(void);

/* Releases everything TiffCloseAllRasters does, then the source tables and
 * the line; the output table loses its name and points but keeps its
 * coefficients, which keep answering the TiffGetNew... queries until the next
 * TiffCreateFile. The samples count stays until TiffInit, the line width
 * until the next TiffMakeNewLine. Calling it again does nothing more. A host
 * calls it when a composite is done, and before unloading the library. */
QUILVANE_API void QUILVANE_CALL TiffFree(void);

#ifdef __cplusplus
}
#endif

#endif /* QUILVANE_QUILVANE_H */
