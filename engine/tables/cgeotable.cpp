#include "tables/cgeotable.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "tables/table_file.h"

namespace quilvane {

namespace {

// A pair of coefficient vectors fitted from points (x_i, y_i) to targets
// (u_i, v_i); computed aside so that a failed fit changes nothing.
struct AffinePair {
    CMatrix A;
    CMatrix B;
};

// Points that lie on one line (up to rounding) leave an affine fit without a
// unique solution. The test works on the points scaled to unit extent, so it
// does not depend on units; the threshold only catches a correlation within
// rounding distance of 1.
bool NearlyCollinear(const std::vector<double>& x, const std::vector<double>& y) {
    const size_t n = x.size();
    double mx = 0.0, my = 0.0;
    for (size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    double ex = 0.0, ey = 0.0;
    for (size_t i = 0; i < n; ++i) {
        ex = std::fmax(ex, std::fabs(x[i] - mx));
        ey = std::fmax(ey, std::fabs(y[i] - my));
    }
    if (!(ex > 0.0) || !(ey > 0.0) || !std::isfinite(ex) || !std::isfinite(ey)) return true;
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double dx = (x[i] - mx) / ex, dy = (y[i] - my) / ey;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    const double spread = sxx * syy;
    return !(spread - sxy * sxy > 1e-12 * spread);
}

bool AllFinite(const CMatrix& m) {
    for (double d : m.Storage())
        if (!std::isfinite(d)) return false;
    return true;
}

CMatrix Column(const std::vector<double>& values) {
    CMatrix c;
    c.Resize(static_cast<int32_t>(values.size()), 1, false);
    for (size_t i = 0; i < values.size(); ++i) c.Set(static_cast<int32_t>(i + 1), 1, values[i]);
    return c;
}

// Exact solve for three points, normal equations for more. False when the
// system has no unique solution or a coefficient is not finite.
bool SolveAffine(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& u,
                 const std::vector<double>& v, AffinePair& out) {
    const int32_t n = static_cast<int32_t>(x.size());
    if (NearlyCollinear(x, y)) return false;
    CMatrix design;
    design.Resize(n, 3, false);
    for (int32_t i = 1; i <= n; ++i) {
        design.Set(i, 1, 1.0);
        design.Set(i, 2, x[static_cast<size_t>(i - 1)]);
        design.Set(i, 3, y[static_cast<size_t>(i - 1)]);
    }
    const CMatrix cu = Column(u), cv = Column(v);
    AffinePair result;
    if (n == 3) {
        if (!design.Invert()) return false;
        result.A = design.Multiply(cu);
        result.B = design.Multiply(cv);
    } else {
        const CMatrix t = design.Transpose();
        const CMatrix p = t.Multiply(cu);
        const CMatrix q = t.Multiply(cv);
        CMatrix normal = t.Multiply(design);
        if (!normal.Invert()) return false;
        result.A = normal.Multiply(p);
        result.B = normal.Multiply(q);
    }
    if (!AllFinite(result.A) || !AllFinite(result.B)) return false;
    out = std::move(result);
    return true;
}

double Evaluate(const CMatrix& c, double x, double y) {
    // This order of operations is part of the result: keep it.
    double t = c.Get(2, 1) * x;
    t = c.Get(3, 1) * y + t;
    return c.Get(1, 1) + t;
}

int32_t TruncateToInt32(double value) {
    // Outside (-2^31 - 1, 2^31) the conversion would be undefined.
    if (!std::isfinite(value) || value <= -2147483649.0 || value >= 2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

bool Is3x1(const CMatrix& m) { return m.RowCount() == 3 && m.ColCount() == 1; }

// printf's "%16.8f", but with a full stop whatever the process locale says.
void AppendFixed(std::string& out, double value) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 8);
    const size_t length = result.ec == std::errc() ? static_cast<size_t>(result.ptr - buffer) : 0;
    if (length < 16) out.append(16 - length, ' ');
    out.append(buffer, length);
}

void AppendVectorLine(std::string& out, const char* label, const CMatrix& c) {
    out += label;
    out += " = ";
    AppendFixed(out, c.Get(1, 1));
    out += ", ";
    AppendFixed(out, c.Get(2, 1));
    out += ", ";
    AppendFixed(out, c.Get(3, 1));
    out += "\r\r\n";
}

}  // namespace

bool CGeoTable::Load(const std::string& path) {
    std::vector<ControlPoint> points;
    if (!ReadTableFile(path, points)) return false;
    Name = path;
    Points = std::move(points);
    return true;
}

void CGeoTable::Clear() {
    Name.clear();
    Points.clear();
    Points.shrink_to_fit();
}

bool CGeoTable::GetPoint(int32_t k, int32_t& rasterX, int32_t& rasterY, double& meterX,
                         double& meterY) const {
    if (k < 1 || k > GetCount()) return false;
    const ControlPoint& p = Points[static_cast<size_t>(k - 1)];
    rasterX = p.RasterX;
    rasterY = p.RasterY;
    meterX = p.MeterX;
    meterY = p.MeterY;
    return true;
}

bool CGeoTable::Fit() {
    // Both halves or neither: a table never holds one fitted direction and
    // one stale one because of a failure.
    CGeoTable trial(*this);
    if (!trial.FitRasterToMeters() || !trial.FitMetersToRaster()) return false;
    Ar2m = std::move(trial.Ar2m);
    Br2m = std::move(trial.Br2m);
    Am2r = std::move(trial.Am2r);
    Bm2r = std::move(trial.Bm2r);
    return true;
}

bool CGeoTable::FitRasterToMeters() {
    if (Points.size() < 3) return true;
    std::vector<double> x, y, u, v;
    for (const ControlPoint& p : Points) {
        x.push_back(static_cast<double>(p.RasterX));
        y.push_back(static_cast<double>(p.RasterY));
        u.push_back(p.MeterX);
        v.push_back(p.MeterY);
    }
    AffinePair fitted;
    if (!SolveAffine(x, y, u, v, fitted)) return false;
    Ar2m = std::move(fitted.A);
    Br2m = std::move(fitted.B);
    return true;
}

bool CGeoTable::FitMetersToRaster() {
    if (Points.size() < 3) return true;
    std::vector<double> x, y, u, v;
    for (const ControlPoint& p : Points) {
        x.push_back(p.MeterX);
        y.push_back(p.MeterY);
        u.push_back(static_cast<double>(p.RasterX));
        v.push_back(static_cast<double>(p.RasterY));
    }
    AffinePair fitted;
    if (!SolveAffine(x, y, u, v, fitted)) return false;
    Am2r = std::move(fitted.A);
    Bm2r = std::move(fitted.B);
    return true;
}

bool CGeoTable::HasTransforms() const { return Is3x1(Ar2m) && Is3x1(Br2m) && Is3x1(Am2r) && Is3x1(Bm2r); }

double CGeoTable::EvalAr2m(int32_t x, int32_t y) const { return Evaluate(Ar2m, x, y); }
double CGeoTable::EvalBr2m(int32_t x, int32_t y) const { return Evaluate(Br2m, x, y); }
int32_t CGeoTable::EvalAm2r(double x, double y) const { return TruncateToInt32(Evaluate(Am2r, x, y)); }
int32_t CGeoTable::EvalBm2r(double x, double y) const { return TruncateToInt32(Evaluate(Bm2r, x, y)); }

double CGeoTable::GetAr2m(int32_t k) const { return Ar2m.Get(k, 1); }
double CGeoTable::GetBr2m(int32_t k) const { return Br2m.Get(k, 1); }
double CGeoTable::GetAm2r(int32_t k) const { return Am2r.Get(k, 1); }
double CGeoTable::GetBm2r(int32_t k) const { return Bm2r.Get(k, 1); }

void CGeoTable::AppendDump(std::string& out) const {
    out += Name;
    out += "\r\r\n";
    AppendVectorLine(out, "Am2r", Am2r);
    AppendVectorLine(out, "Bm2r", Bm2r);
    AppendVectorLine(out, "Ar2m", Ar2m);
    AppendVectorLine(out, "Br2m", Br2m);
}

bool CGeoTable::Dump(std::FILE* file) const {
    std::string text;
    AppendDump(text);
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

}  // namespace quilvane
