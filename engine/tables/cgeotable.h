// A control-point table with its two fitted affine transforms.
// A value: one thread at a time per table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/control_point.h"
#include "matrix/cmatrix.h"

namespace quilvane {

class CGeoTable {
public:
    // Reads the table file piece by piece; on success Name is path exactly as
    // passed and the points are those of the file (the coefficients stay).
    // False when it cannot be opened or read, or a control-point line is
    // malformed; the table is then unchanged.
    bool Load(const std::string& path);
    // Drops the name and the points; the coefficients stay.
    void Clear();
    // k counts from 1; false (outputs untouched) outside 1..Count.
    bool GetPoint(int32_t k, int32_t& rasterX, int32_t& rasterY, double& meterX, double& meterY) const;

    const std::string& GetName() const { return Name; }
    int32_t GetCount() const { return static_cast<int32_t>(Points.size()); }
    const std::vector<ControlPoint>& GetPoints() const { return Points; }

    // Both halves; with fewer than three points nothing changes (true). False
    // when the fit fails (points on one line, a singular system or a
    // non-finite coefficient): then no coefficient of this table changes.
    bool Fit();
    // One direction each (Ar2m/Br2m, Am2r/Bm2r), with the same contract.
    bool FitRasterToMeters();
    bool FitMetersToRaster();
    // True once a fit has stored all four 3x1 vectors.
    bool HasTransforms() const;

    // Map X / Y of a raster position (column x, row y).
    double EvalAr2m(int32_t x, int32_t y) const;
    double EvalBr2m(int32_t x, int32_t y) const;
    // Raster column / row of a map position, truncated toward zero after a
    // value within kWholeTolerance of an integer has become that integer
    // (RasterIndex); INT32_MIN when the value is not finite or the pixel lies
    // outside int32.
    int32_t EvalAm2r(double x, double y) const;
    int32_t EvalBm2r(double x, double y) const;

    // Coefficient k (1..3) of a vector; 0.0 otherwise or when not fitted.
    double GetAr2m(int32_t k) const;
    double GetBr2m(int32_t k) const;
    double GetAm2r(int32_t k) const;
    double GetBm2r(int32_t k) const;

    // Appends the five dump lines (name, then Am2r, Bm2r, Ar2m, Br2m as
    // "%16.8f" values with a full stop), each ending CR CR LF.
    void AppendDump(std::string& out) const;
    // Writes those lines to an open binary stream; false on a write error.
    bool Dump(std::FILE* file) const;

private:
    std::string Name;
    std::vector<ControlPoint> Points;
    CMatrix Ar2m;
    CMatrix Br2m;
    CMatrix Am2r;
    CMatrix Bm2r;
};

}  // namespace quilvane
