/*
 * Composes one band of output rows in ascending order. A single RowAssembler fills the engine's
 * line for each row, and the engine then writes the line out. An interruption is checked before
 * each row and the caller's stop test after it.
 */
#include "engine_link/row_loop.h"

#include "base/interrupt.h"
#include "base/paths.h"
#include "engine_link/row_assembly.h"
#include "quilvane/quilvane.h"

namespace quilvane::host {

Status ComposeRows(const std::vector<Source>& sources, const Affine& outputR2m, int width, RowBand rows,
                   bool insertRuns, bool toTiff, const std::string& path,
                   const std::function<void(int done)>& progress, const std::function<bool()>& stop) {
    RowAssembler assembler(sources, outputR2m, width, insertRuns);
    for (int row = rows.first; row < rows.end; ++row) {
        // The check comes before assembly, so the message names the first row that was not
        // written.
        if (InterruptSignal() != 0)
            return Status::Interrupted("interrupted at row " + std::to_string(row) + "; " + Quoted(path) +
                                       " removed");
        assembler.Assemble(row);
        const int written = toTiff ? TiffDumpCurLineToTiff(row) : TiffDumpCurLine(width);
        // Both engine writers return 1 for a row written; anything else fails the band at that
        // row.
        if (written != 1)
            return Status::IoError("cannot write row " + std::to_string(row) + " of " + Quoted(path));
        // Progress counts rows within the band: for first = 100, finishing row 100 reports 1.
        if (progress) progress(row + 1 - rows.first);
        if (stop && stop()) return Status::IoError("stopped at row " + std::to_string(row + 1));
    }
    return Status::Ok();
}

}  // namespace quilvane::host
