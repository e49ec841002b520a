#include "tables/cgeotable.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/control_point_file.h"
#include "tables/raster_position.h"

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
    for (int32_t i = 1; i <= m.RowCount(); ++i)
        for (int32_t j = 1; j <= m.ColCount(); ++j)
            if (!std::isfinite(m.Get(i, j))) return false;
    return true;
}

CMatrix Column(const std::vector<double>& values) {
    CMatrix c;
    c.Resize(static_cast<int32_t>(values.size()), 1, false);
    for (size_t i = 0; i < values.size(); ++i) c.Set(static_cast<int32_t>(i + 1), 1, values[i]);
    return c;
}

// c1 + c2 x + c3 y written as a 3x1 vector.
CMatrix Coefficients(double c1, double c2, double c3) {
    CMatrix c;
    c.Resize(3, 1, false);
    c.Set(1, 1, c1);
    c.Set(2, 1, c2);
    c.Set(3, 1, c3);
    return c;
}

// Exact solve for three points, least squares for more, both computed on the
// points taken relative to the first one (and, for least squares, to their
// centroid). Raw map coordinates (X near 5e5 m, Y up to 1e7 m) would put sums
// of squares near 1e13 into the system and cost up to 1e-3 pixel; relative to
// the points the system holds numbers of the table's own extent, and the
// result comes back to the absolute form c1 + c2 x + c3 y at the end. False
// when the system has no unique solution or a coefficient is not finite.
bool SolveAffine(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& u,
                 const std::vector<double>& v, AffinePair& out) {
    const size_t n = x.size();
    if (NearlyCollinear(x, y)) return false;
    // Differences from the first point: exact for coordinates of like size.
    std::vector<double> dx(n), dy(n), du(n), dv(n);
    for (size_t i = 0; i < n; ++i) {
        dx[i] = x[i] - x[0];
        dy[i] = y[i] - y[0];
        du[i] = u[i] - u[0];
        dv[i] = v[i] - v[0];
    }
    // Where the solved system is centred, relative to the first point.
    double mx = 0.0, my = 0.0, mu = 0.0, mv = 0.0;
    std::vector<size_t> rows;
    if (n == 3) {
        // The two other points pin the slopes exactly. The one further from
        // the first in the first coordinate goes first: the elimination never
        // divides by the smaller of two pivots it could have had.
        rows = std::fabs(dx[2]) > std::fabs(dx[1]) ? std::vector<size_t>{2, 1} : std::vector<size_t>{1, 2};
    } else {
        for (size_t i = 0; i < n; ++i) {
            mx += dx[i];
            my += dy[i];
            mu += du[i];
            mv += dv[i];
        }
        const double count = static_cast<double>(n);
        mx /= count;
        my /= count;
        mu /= count;
        mv /= count;
        for (size_t i = 0; i < n; ++i) {
            dx[i] -= mx;
            dy[i] -= my;
            du[i] -= mu;
            dv[i] -= mv;
            rows.push_back(i);
        }
    }
    const int32_t m = static_cast<int32_t>(rows.size());
    CMatrix design;
    design.Resize(m, 2, false);
    std::vector<double> tu, tv;
    for (int32_t r = 1; r <= m; ++r) {
        const size_t i = rows[static_cast<size_t>(r - 1)];
        design.Set(r, 1, dx[i]);
        design.Set(r, 2, dy[i]);
        tu.push_back(du[i]);
        tv.push_back(dv[i]);
    }
    const CMatrix cu = Column(tu), cv = Column(tv);
    CMatrix slopesU, slopesV;
    if (n == 3) {
        if (!design.Invert()) return false;
        slopesU = design.Multiply(cu);
        slopesV = design.Multiply(cv);
    } else {
        const CMatrix t = design.Transpose();
        CMatrix normal = t.Multiply(design);
        if (!normal.Invert()) return false;
        slopesU = normal.Multiply(t.Multiply(cu));
        slopesV = normal.Multiply(t.Multiply(cv));
    }
    // Back to absolute coefficients: the fit passes through (x0 + mx, y0 + my)
    // -> u0 + mu; the small centred part is added to the large one last.
    auto absolute = [&](const CMatrix& slopes, double t0, double mt) {
        const double c2 = slopes.Get(1, 1), c3 = slopes.Get(2, 1);
        const double centred = (mt - c2 * mx) - c3 * my;
        const double c1 = ((t0 - c2 * x[0]) - c3 * y[0]) + centred;
        return Coefficients(c1, c2, c3);
    };
    AffinePair result;
    result.A = absolute(slopesU, u[0], mu);
    result.B = absolute(slopesV, v[0], mv);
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
    // The warnings are for hosts that show them; the engine writes nothing.
    Result<ControlPointTable> read = ReadControlPointFile(path);
    if (!read.ok()) return false;
    Name = path;
    Points = std::move(read->points);
    // Read point by point, the vector has room to spare; an archive keeps
    // 10^5 of them.
    Points.shrink_to_fit();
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
    if (Points.size() < kFewestControlPoints) return true;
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
    if (Points.size() < kFewestControlPoints) return true;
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
int32_t CGeoTable::EvalAm2r(double x, double y) const { return RasterIndex(Evaluate(Am2r, x, y)); }
int32_t CGeoTable::EvalBm2r(double x, double y) const { return RasterIndex(Evaluate(Bm2r, x, y)); }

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
