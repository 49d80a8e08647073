#include "platform/dx6/Rasteriser.h"

#include "platform/dx6/RasterFormats.h"
#include "platform/dx6/RasterPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace raster;

namespace {

// Screen positions are snapped to 1/256 pixel and kept within this many pixels of the origin, so
// that the edge products fit in 64 bits with room to spare.
constexpr int SubpixelBits = 8;
constexpr std::int64_t SubpixelOne = std::int64_t{1} << SubpixelBits;
constexpr float ScreenLimit = 65536.0f;
// Viewports beyond this draw nothing: their guard band would leave the range above.
constexpr std::int64_t ViewportLimit = 16384;
// Clipping against x and y stops this many pixels beyond the viewport; the spans do the rest.
constexpr float GuardPixels = 8192.0f;
// Values are exact every BatchSize pixels and on straight lines between, unless 1/w changes by more
// than this share within the batch: then each half within which it changes by no more gets a line
// of its own, the other halves exact values at every pixel. Looser, textures drift
// from the OpenGL back end's along their sharp edges (with an eighth, 1.7% of a bilinear room's
// pixels are more than a 5-6-5 step apart; with this, 0.1%); tighter costs more than it gains.
constexpr float PerspectiveSlack = 1.0f / 32.0f;

// A batch's pixel centres from its first column.
constexpr std::array<float, BatchSize> LaneCentres = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f};

std::int64_t FloorDiv(std::int64_t n, std::int64_t d)
{
    std::int64_t q = n / d;
    if (n % d != 0 && ((n < 0) != (d < 0))) {
        --q;
    }
    return q;
}

std::int64_t CeilDiv(std::int64_t n, std::int64_t d)
{
    return -FloorDiv(-n, d);
}

// A vertex with its colour as floats, in clip space or (after projection) on the screen.
struct Vertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f; // clip w; on the screen, 1/w
    std::array<float, 4> colour{}; // red, green, blue, alpha, 0..255
    std::array<float, 2> u{};
    std::array<float, 2> v{};
};

Vertex FromRaster(const RasterVertex& in)
{
    Vertex out;
    out.x = in.x;
    out.y = in.y;
    out.z = in.z;
    out.w = in.w;
    for (int c = 0; c < 3; ++c) {
        out.colour[static_cast<std::size_t>(c)] = static_cast<float>(in.diffuse >> (16 - 8 * c) & 0xFFu);
    }
    out.colour[3] = static_cast<float>(in.diffuse >> 24);
    out.u = in.u;
    out.v = in.v;
    return out;
}

Vertex Lerp(const Vertex& a, const Vertex& b, float t)
{
    const auto mix = [t](float p, float q) { return p + (q - p) * t; };
    Vertex out;
    out.x = mix(a.x, b.x);
    out.y = mix(a.y, b.y);
    out.z = mix(a.z, b.z);
    out.w = mix(a.w, b.w);
    for (std::size_t c = 0; c < 4; ++c) {
        out.colour[c] = mix(a.colour[c], b.colour[c]);
    }
    for (std::size_t s = 0; s < 2; ++s) {
        out.u[s] = mix(a.u[s], b.u[s]);
        out.v[s] = mix(a.v[s], b.v[s]);
    }
    return out;
}

bool Finite(const Vertex& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// The clip volume: 0 <= z <= w, x and y within the guard band, w above 0.
struct ClipVolume {
    float guardX = 1.0f;
    float guardY = 1.0f;
    static constexpr int PlaneCount = 7;

    float Distance(const Vertex& v, int plane) const
    {
        switch (plane) {
        case 0:
            return v.z;
        case 1:
            return v.w - v.z;
        case 2:
            return guardX * v.w - v.x;
        case 3:
            return guardX * v.w + v.x;
        case 4:
            return guardY * v.w - v.y;
        case 5:
            return guardY * v.w + v.y;
        default:
            break;
        }
        return v.w - 1e-6f;
    }

    unsigned Outside(const Vertex& v) const
    {
        unsigned mask = 0;
        for (int p = 0; p < PlaneCount; ++p) {
            if (Distance(v, p) < 0.0f) {
                mask |= 1u << p;
            }
        }
        return mask;
    }

    // The point where the edge from an inside vertex to an outside one meets the plane: always
    // computed from the inside end, so two triangles sharing the edge get the same point.
    Vertex Cut(const Vertex& inside, const Vertex& outside, int plane) const
    {
        const float din = Distance(inside, plane);
        const float dout = Distance(outside, plane);
        return Lerp(inside, outside, din / (din - dout));
    }

    // Clips a convex polygon in place; returns its new vertex count.
    template <std::size_t N> int Clip(std::array<Vertex, N>& poly, int count, unsigned planes) const
    {
        std::array<Vertex, N> next;
        for (int p = 0; p < PlaneCount && count > 0; ++p) {
            if ((planes & (1u << p)) == 0) {
                continue;
            }
            int out = 0;
            for (int i = 0; i < count; ++i) {
                const Vertex& a = poly[static_cast<std::size_t>(i)];
                const Vertex& b = poly[static_cast<std::size_t>((i + 1) % count)];
                const bool aIn = Distance(a, p) >= 0.0f;
                const bool bIn = Distance(b, p) >= 0.0f;
                if (aIn) {
                    next[static_cast<std::size_t>(out++)] = a;
                }
                if (aIn != bIn) {
                    next[static_cast<std::size_t>(out++)] = aIn ? Cut(a, b, p) : Cut(b, a, p);
                }
            }
            count = out;
            poly = next;
        }
        return count;
    }
};

// One draw call's fixed set-up: the bounds, the viewport mapping and the pixel stage.
class DrawContext {
public:
    DrawContext(const RasterState& state, const RasterSurface& target, const RasterDepth& depth,
                RasterVertexSpace space)
        : state_(state), pixels_(state, target, depth), space_(space)
    {
        const RasterViewport& vp = state.viewport;
        const std::int64_t vx = vp.x;
        const std::int64_t vy = vp.y;
        const std::int64_t vw = vp.width;
        const std::int64_t vh = vp.height;
        if (std::max({std::abs(vx), std::abs(vy), vw, vh}) > ViewportLimit || vw <= 0 || vh <= 0) {
            return;
        }
        std::int64_t right = std::min<std::int64_t>(vx + vw, target.width);
        std::int64_t bottom = std::min<std::int64_t>(vy + vh, target.height);
        if (state.zEnable && Usable(depth.bits, depth.width, depth.height, depth.pitch, 2)) {
            right = std::min<std::int64_t>(right, depth.width);
            bottom = std::min<std::int64_t>(bottom, depth.height);
        }
        left_ = static_cast<std::int32_t>(std::max<std::int64_t>(vx, 0));
        top_ = static_cast<std::int32_t>(std::max<std::int64_t>(vy, 0));
        right_ = static_cast<std::int32_t>(std::max<std::int64_t>(right, left_));
        bottom_ = static_cast<std::int32_t>(std::max<std::int64_t>(bottom, top_));
        halfWidth_ = static_cast<float>(vw) * 0.5f;
        halfHeight_ = static_cast<float>(vh) * 0.5f;
        originX_ = static_cast<float>(vx);
        originY_ = static_cast<float>(vy);
        clip_.guardX = 1.0f + GuardPixels / halfWidth_;
        clip_.guardY = 1.0f + GuardPixels / halfHeight_;
    }

    bool Empty() const { return left_ >= right_ || top_ >= bottom_; }

    void Triangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c);
    void Line(const RasterVertex& a, const RasterVertex& b);
    void Point(const RasterVertex& a);

private:
    // Clip space to the screen; false when the result is out of range.
    bool Project(Vertex& v) const;
    // flat: the colour of every pixel under flat shading, 0xAARRGGBB.
    void ScreenTriangle(const Vertex& a, const Vertex& b, const Vertex& c, std::uint32_t flat);
    void ScreenLine(const Vertex& a, const Vertex& b);
    // One fragment at pixel (x, y) with its values at parameter t of the screen segment a-b.
    void Fragment(std::int32_t x, std::int32_t y, const Vertex& a, const Vertex& b, float t);
    bool Inside(std::int64_t x, std::int64_t y) const { return x >= left_ && x < right_ && y >= top_ && y < bottom_; }
    static std::uint32_t Depth16(float z) { return static_cast<std::uint32_t>(Limit(z, 0.0f, 1.0f) * 65535.0f + 0.5f); }
    // The same in each lane, through the signed conversion vector units have: the values lie
    // within 0.5..65535.5.
    static Ints4 Depth16(Floats4 z)
    {
        return __builtin_convertvector(LimitLanes(z, 0.0f, 1.0f) * 65535.0f + 0.5f, Ints4);
    }

    const RasterState& state_;
    PixelStage pixels_;
    RasterVertexSpace space_;
    ClipVolume clip_;
    std::int32_t left_ = 0;
    std::int32_t top_ = 0;
    std::int32_t right_ = 0;
    std::int32_t bottom_ = 0;
    float halfWidth_ = 0.0f;
    float halfHeight_ = 0.0f;
    float originX_ = 0.0f;
    float originY_ = 0.0f;
};

bool DrawContext::Project(Vertex& v) const
{
    if (space_ == RasterVertexSpace::Clip) {
        const float q = 1.0f / v.w;
        v.x = originX_ + (v.x * q + 1.0f) * halfWidth_;
        v.y = originY_ + (1.0f - v.y * q) * halfHeight_;
        v.z = state_.viewport.minZ + v.z * q * (state_.viewport.maxZ - state_.viewport.minZ);
        v.w = q;
    }
    return std::abs(v.x) < ScreenLimit && std::abs(v.y) < ScreenLimit && std::isfinite(v.z) && v.w > 0.0f &&
        std::isfinite(v.w);
}

void DrawContext::Triangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c)
{
    std::array<Vertex, 3> corners = {FromRaster(a), FromRaster(b), FromRaster(c)};
    if (!Finite(corners[0]) || !Finite(corners[1]) || !Finite(corners[2])) {
        return;
    }
    const std::uint32_t flat = a.diffuse;
    unsigned outside = 0;
    if (space_ == RasterVertexSpace::Clip) {
        const unsigned oa = clip_.Outside(corners[0]);
        const unsigned ob = clip_.Outside(corners[1]);
        const unsigned oc = clip_.Outside(corners[2]);
        if ((oa & ob & oc) != 0) {
            return;
        }
        outside = oa | ob | oc;
    }
    if (outside == 0) {
        for (Vertex& v : corners) {
            if (!Project(v)) {
                return;
            }
        }
        ScreenTriangle(corners[0], corners[1], corners[2], flat);
        return;
    }
    // Each plane can add a corner.
    std::array<Vertex, 3 + ClipVolume::PlaneCount> poly;
    std::copy(corners.begin(), corners.end(), poly.begin());
    const int count = clip_.Clip(poly, 3, outside);
    for (int i = 0; i < count; ++i) {
        if (!Project(poly[static_cast<std::size_t>(i)])) {
            return;
        }
    }
    for (int i = 1; i + 1 < count; ++i) {
        ScreenTriangle(poly[0], poly[static_cast<std::size_t>(i)], poly[static_cast<std::size_t>(i + 1)], flat);
    }
}

// A value that varies linearly over the screen: value at (x, y) = base + dx * x + dy * y.
struct Plane {
    float base = 0.0f;
    float dx = 0.0f;
    float dy = 0.0f;
};

// Values for the planes: q (1/w), z, then colour and coordinates each multiplied by q.
enum PlaneIndex : std::size_t {
    PlaneQ,
    PlaneZ,
    PlaneR,
    PlaneG,
    PlaneB,
    PlaneA,
    PlaneU0,
    PlaneU1,
    PlaneV0,
    PlaneV1,
    PlaneCount
};

std::array<float, PlaneCount> PlaneValues(const Vertex& v)
{
    const float q = v.w;
    return {q,          v.z,        v.colour[0] * q, v.colour[1] * q, v.colour[2] * q, v.colour[3] * q,
            v.u[0] * q, v.u[1] * q, v.v[0] * q,      v.v[1] * q};
}

void DrawContext::ScreenTriangle(const Vertex& a, const Vertex& b, const Vertex& c, std::uint32_t flat)
{
    std::array<const Vertex*, 3> v = {&a, &b, &c};
    std::array<std::int64_t, 3> fx{};
    std::array<std::int64_t, 3> fy{};
    const auto snap = [](float s) {
        return static_cast<std::int64_t>(std::nearbyint(s * static_cast<float>(SubpixelOne)));
    };
    for (std::size_t i = 0; i < 3; ++i) {
        fx[i] = snap(v[i]->x);
        fy[i] = snap(v[i]->y);
    }
    const std::int64_t area = (fx[1] - fx[0]) * (fy[2] - fy[0]) - (fy[1] - fy[0]) * (fx[2] - fx[0]);
    // A positive area winds clockwise on the screen (y grows downwards).
    if (area == 0 || (area > 0 && state_.cull == RasterCull::Clockwise) ||
        (area < 0 && state_.cull == RasterCull::CounterClockwise)) {
        return;
    }
    if (area < 0) {
        std::swap(v[1], v[2]);
        std::swap(fx[1], fx[2]);
        std::swap(fy[1], fy[2]);
    }

    // Edge i runs from vertex i to the next; a pixel centre P is inside when
    // a * P.x + b(P.y) >= threshold, with b(P.y) = dx * (P.y - y0) + dy * x0 and a = -dy.
    struct Edge {
        std::int64_t a = 0;
        std::int64_t dx = 0;
        std::int64_t dy = 0;
        std::int64_t x0 = 0;
        std::int64_t y0 = 0;
        std::int64_t threshold = 0;
    };
    std::array<Edge, 3> edges{};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t j = (i + 1) % 3;
        Edge& e = edges[i];
        e.dx = fx[j] - fx[i];
        e.dy = fy[j] - fy[i];
        e.a = -e.dy;
        e.x0 = fx[i];
        e.y0 = fy[i];
        // Top edges (flat, interior below) and left edges (going up) own the centres on them.
        const bool topLeft = e.dy < 0 || (e.dy == 0 && e.dx > 0);
        e.threshold = topLeft ? 0 : 1;
    }

    const std::int64_t minY = std::min({fy[0], fy[1], fy[2]});
    const std::int64_t maxY = std::max({fy[0], fy[1], fy[2]});
    const std::int64_t half = SubpixelOne / 2;
    const std::int64_t rowFirst = std::max<std::int64_t>(CeilDiv(minY - half, SubpixelOne), top_);
    const std::int64_t rowLast = std::min<std::int64_t>(FloorDiv(maxY - half, SubpixelOne), bottom_ - 1);
    if (rowFirst > rowLast) {
        return;
    }

    // The planes, from the snapped positions relative to vertex 0.
    const double x0 = static_cast<double>(fx[0]) / SubpixelOne;
    const double y0 = static_cast<double>(fy[0]) / SubpixelOne;
    const double x1 = static_cast<double>(fx[1]) / SubpixelOne - x0;
    const double y1 = static_cast<double>(fy[1]) / SubpixelOne - y0;
    const double x2 = static_cast<double>(fx[2]) / SubpixelOne - x0;
    const double y2 = static_cast<double>(fy[2]) / SubpixelOne - y0;
    const double inverseDet = 1.0 / (x1 * y2 - x2 * y1);
    const bool smooth = pixels_.NeedsColour() && state_.shade != RasterShade::Flat;
    const std::array<float, PlaneCount> p0 = PlaneValues(*v[0]);
    const std::array<float, PlaneCount> p1 = PlaneValues(*v[1]);
    const std::array<float, PlaneCount> p2 = PlaneValues(*v[2]);
    // Only the planes the pixels read.
    const auto needed = [&](std::size_t k) {
        if (k >= PlaneU0) {
            return pixels_.NeedsCoords(static_cast<int>((k - PlaneU0) % 2));
        }
        return k < PlaneR || smooth;
    };
    std::array<Plane, PlaneCount> planes{};
    for (std::size_t k = 0; k < PlaneCount; ++k) {
        if (!needed(k)) {
            continue;
        }
        const double d1 = double{p1[k]} - p0[k];
        const double d2 = double{p2[k]} - p0[k];
        const double ddx = (d1 * y2 - d2 * y1) * inverseDet;
        const double ddy = (d2 * x1 - d1 * x2) * inverseDet;
        planes[k] = {static_cast<float>(p0[k] - ddx * x0 - ddy * y0), static_cast<float>(ddx), static_cast<float>(ddy)};
    }

    const std::array<bool, 2> coords = {pixels_.NeedsCoords(0), pixels_.NeedsCoords(1)};
    // The colour planes, and the coordinate planes as u0, v0, u1, v1, four lanes at a time.
    const auto lanesOf = [&planes](std::array<std::size_t, 4> ks, float Plane::*part) {
        return Floats4{planes[ks[0]].*part, planes[ks[1]].*part, planes[ks[2]].*part, planes[ks[3]].*part};
    };
    constexpr std::array<std::size_t, 4> ColourPlanes = {PlaneR, PlaneG, PlaneB, PlaneA};
    constexpr std::array<std::size_t, 4> CoordPlanes = {PlaneU0, PlaneV0, PlaneU1, PlaneV1};
    const Floats4 colourBase = lanesOf(ColourPlanes, &Plane::base);
    const Floats4 colourDx = lanesOf(ColourPlanes, &Plane::dx);
    const Floats4 colourDy = lanesOf(ColourPlanes, &Plane::dy);
    const Floats4 coordBase = lanesOf(CoordPlanes, &Plane::base);
    const Floats4 coordDx = lanesOf(CoordPlanes, &Plane::dx);
    const Floats4 coordDy = lanesOf(CoordPlanes, &Plane::dy);
    Fragments f;

    // Each edge's bound on the columns, row by row: a * (256 px + 128) + b(py) >= threshold
    // gives px >= ceil(n / d) (a > 0) or px <= floor(n / d) (a < 0) with d = 256 |a| and n
    // growing by 256 dx a row; the quotient is stepped exactly, without dividing on every row.
    struct EdgeWalk {
        std::int64_t quotient = 0;
        std::int64_t remainder = 0;
        std::int64_t divisor = 0;
        std::int64_t stepQuotient = 0;
        std::int64_t stepRemainder = 0;
        int side = 0; // 1: bounds the left end, -1: the right end, 0: horizontal
        std::int64_t b = 0; // horizontal edges: b(py) against the threshold
        std::int64_t bStep = 0;
        std::int64_t threshold = 0;
    };
    std::array<EdgeWalk, 3> walks{};
    const std::int64_t firstPy = rowFirst * SubpixelOne + half;
    for (std::size_t i = 0; i < 3; ++i) {
        const Edge& e = edges[i];
        EdgeWalk& w = walks[i];
        const std::int64_t b = e.dx * (firstPy - e.y0) + e.dy * e.x0;
        w.threshold = e.threshold;
        w.b = b;
        w.bStep = e.dx * SubpixelOne;
        if (e.a == 0) {
            continue;
        }
        w.side = e.a > 0 ? 1 : -1;
        w.divisor = SubpixelOne * (e.a > 0 ? e.a : -e.a);
        const std::int64_t n = b + half * e.a - e.threshold;
        w.quotient = FloorDiv(n, w.divisor);
        w.remainder = n - w.quotient * w.divisor;
        w.stepQuotient = FloorDiv(w.bStep, w.divisor);
        w.stepRemainder = w.bStep - w.stepQuotient * w.divisor;
    }
    for (std::int64_t row = rowFirst; row <= rowLast; ++row) {
        std::int64_t lo = left_;
        std::int64_t hi = right_ - 1;
        for (EdgeWalk& w : walks) {
            if (w.side > 0) {
                lo = std::max(lo, -w.quotient);
            } else if (w.side < 0) {
                hi = std::min(hi, w.quotient);
            } else if (w.b < w.threshold) {
                hi = lo - 1;
            }
            w.b += w.bStep;
            w.quotient += w.stepQuotient;
            w.remainder += w.stepRemainder;
            if (w.remainder >= w.divisor && w.side != 0) {
                w.remainder -= w.divisor;
                ++w.quotient;
            }
        }
        if (lo > hi) {
            continue;
        }
        const auto cy = static_cast<float>(row) + 0.5f;
        f.y = static_cast<std::int32_t>(row);
        // Each plane's value is base + dx * x + dy * y, summed in that order; dy * y is the row's.
        std::array<float, PlaneCount> rowTerm{};
        for (std::size_t k = 0; k < PlaneCount; ++k) {
            rowTerm[k] = planes[k].dy * cy;
        }
        const auto at = [&](std::size_t k, float cx) { return planes[k].base + planes[k].dx * cx + rowTerm[k]; };
        // Exact values at every eighth pixel centre; straight lines between them.
        const Floats4 colourRow = colourDy * cy;
        const Floats4 coordRow = coordDy * cy;
        const auto exact = [&](std::int64_t x) {
            const auto cx = static_cast<float>(x) + 0.5f;
            const float w = 1.0f / at(PlaneQ, cx);
            return pixels_.ToFixed((colourBase + colourDx * cx + colourRow) * w,
                                   (coordBase + coordDx * cx + coordRow) * w, smooth);
        };
        // A batch's start and end take turns in two slots rather than being copied: a copy's wide
        // loads would wait on the narrow stores that made them.
        std::array<FixedValues, 2> ends;
        std::size_t startSlot = 0;
        ends[0] = exact(lo);
        for (std::int64_t x = lo; x <= hi; x += BatchSize) {
            // The span's last batch ends on its last pixel: beyond the triangle 1/w may pass 0.
            const int last = static_cast<int>(std::min<std::int64_t>(BatchSize, hi - x));
            const FixedValues& start = ends[startSlot];
            FixedValues& next = ends[startSlot ^ 1];
            if (last > 0) {
                next = exact(x + last);
            } else {
                next = start;
            }
            f.count = static_cast<int>(std::min<std::int64_t>(BatchSize, hi - x + 1));
            f.x = static_cast<std::int32_t>(x);
            // The lanes' centres: x + i + 0.5 is exact in a float for every column in range.
            const auto left = static_cast<float>(x);
            const std::array<Floats4, 2> cx = {left + LoadLanes<Floats4>(LaneCentres.data()),
                                               left + LoadLanes<Floats4>(LaneCentres.data() + LaneGroup)};
            const auto atLanes = [&](std::size_t k, Floats4 centres) {
                return planes[k].base + planes[k].dx * centres + rowTerm[k];
            };
            const Shorts4 zLow = __builtin_convertvector(Depth16(atLanes(PlaneZ, cx[0])), Shorts4);
            const Shorts4 zHigh = __builtin_convertvector(Depth16(atLanes(PlaneZ, cx[1])), Shorts4);
            StoreLanes(f.z.data(), __builtin_shufflevector(zLow, zHigh, 0, 1, 2, 3, 4, 5, 6, 7));
            const auto steady = [&](int from, int to) {
                const float qFrom = at(PlaneQ, static_cast<float>(x + from) + 0.5f);
                const float qTo = at(PlaneQ, static_cast<float>(x + to) + 0.5f);
                return std::abs(qTo - qFrom) <= PerspectiveSlack * std::min(qFrom, qTo);
            };
            if (steady(0, last)) {
                pixels_.Fill(f, start, next, std::max(last, 1), !smooth, flat);
            } else {
                // 1/w changes too fast here for straight lines over the batch: each half that is
                // steady enough gets a line of its own, the other pixels exact values (fragments
                // past the span get values too, never read).
                const int middle = BatchSize / 2;
                const bool firstSteady = last > middle && steady(0, middle);
                const bool secondSteady = last > middle && steady(middle, last);
                if (!firstSteady || !secondSteady) {
                    LaneValues lanes;
                    const std::array<Floats4, 2> w = {1.0f / atLanes(PlaneQ, cx[0]), 1.0f / atLanes(PlaneQ, cx[1])};
                    const auto lane = [&](std::size_t k, std::array<float, BatchSize>& out) {
                        for (std::size_t g = 0; g < 2; ++g) {
                            StoreLanes(out.data() + LaneGroup * g, atLanes(k, cx[g]) * w[g]);
                        }
                    };
                    for (std::size_t ch = 0; ch < 4 && smooth; ++ch) {
                        lane(PlaneR + ch, lanes.colour[ch]);
                    }
                    for (std::size_t s = 0; s < 2; ++s) {
                        if (coords[s]) {
                            lane(PlaneU0 + s, lanes.u[s]);
                            lane(PlaneV0 + s, lanes.v[s]);
                        }
                    }
                    pixels_.FillExact(f, lanes, !smooth, flat);
                }
                if (firstSteady || secondSteady) {
                    const FixedValues centre = exact(x + middle);
                    if (firstSteady) {
                        pixels_.FillHalf(f, 0, start, centre, middle, !smooth, flat);
                    }
                    if (secondSteady) {
                        pixels_.FillHalf(f, 1, centre, next, last - middle, !smooth, flat);
                    }
                }
            }
            pixels_.Shade(f);
            startSlot ^= 1;
        }
    }
}

void DrawContext::Line(const RasterVertex& a, const RasterVertex& b)
{
    Vertex va = FromRaster(a);
    Vertex vb = FromRaster(b);
    if (!Finite(va) || !Finite(vb)) {
        return;
    }
    if (space_ == RasterVertexSpace::Clip) {
        const unsigned oa = clip_.Outside(va);
        const unsigned ob = clip_.Outside(vb);
        if ((oa & ob) != 0) {
            return;
        }
        for (int p = 0; p < ClipVolume::PlaneCount; ++p) {
            if (((oa | ob) & (1u << p)) == 0) {
                continue;
            }
            const bool aIn = clip_.Distance(va, p) >= 0.0f;
            const bool bIn = clip_.Distance(vb, p) >= 0.0f;
            if (!aIn && !bIn) {
                return;
            }
            if (!aIn) {
                va = clip_.Cut(vb, va, p);
            } else if (!bIn) {
                vb = clip_.Cut(va, vb, p);
            }
        }
    }
    if (Project(va) && Project(vb)) {
        ScreenLine(va, vb);
    }
}

void DrawContext::ScreenLine(const Vertex& a, const Vertex& b)
{
    // One pixel per column (or row, when steeper) whose centre lies from the start up to, not
    // including, the end.
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const bool alongX = std::abs(dx) >= std::abs(dy);
    const float major0 = alongX ? a.x : a.y;
    const float major1 = alongX ? b.x : b.y;
    const float span = major1 - major0;
    if (span == 0.0f) {
        return;
    }
    const float minor0 = alongX ? a.y : a.x;
    const float slope = (alongX ? dy : dx) / span;
    // Centres c with major0 <= c < major1 (or major1 < c <= major0 going backwards).
    std::int64_t first = 0;
    std::int64_t last = 0;
    if (span > 0.0f) {
        first = static_cast<std::int64_t>(std::ceil(major0 - 0.5f));
        last = static_cast<std::int64_t>(std::ceil(major1 - 0.5f)) - 1;
    } else {
        first = static_cast<std::int64_t>(std::floor(major1 - 0.5f)) + 1;
        last = static_cast<std::int64_t>(std::floor(major0 - 0.5f));
    }
    const std::int64_t lowBound = alongX ? left_ : top_;
    const std::int64_t highBound = alongX ? right_ - 1 : bottom_ - 1;
    first = std::max(first, lowBound);
    last = std::min(last, highBound);
    for (std::int64_t m = first; m <= last; ++m) {
        const float centre = static_cast<float>(m) + 0.5f;
        const float t = (centre - major0) / span;
        const auto minor = static_cast<std::int64_t>(std::floor(minor0 + (centre - major0) * slope));
        const std::int64_t x = alongX ? m : minor;
        const std::int64_t y = alongX ? minor : m;
        if (Inside(x, y)) {
            Fragment(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), a, b, t);
        }
    }
}

void DrawContext::Fragment(std::int32_t x, std::int32_t y, const Vertex& a, const Vertex& b, float t)
{
    // Perspective-correct along the segment: q and value * q vary linearly on the screen.
    const float qa = a.w;
    const float qb = b.w;
    const float q = qa + (qb - qa) * t;
    const auto value = [&](float va, float vb) { return (va * qa + (vb * qb - va * qa) * t) / q; };
    PointValues values;
    for (std::size_t ch = 0; ch < 4; ++ch) {
        values.colour[ch] = state_.shade == RasterShade::Flat ? a.colour[ch] : value(a.colour[ch], b.colour[ch]);
    }
    for (std::size_t s = 0; s < 2; ++s) {
        values.u[s] = value(a.u[s], b.u[s]);
        values.v[s] = value(a.v[s], b.v[s]);
    }
    const FixedValues fixed = pixels_.ToFixed(values, true);
    Fragments f;
    f.count = 1;
    f.x = x;
    f.y = y;
    f.z[0] = static_cast<std::uint16_t>(Depth16(a.z + (b.z - a.z) * t));
    pixels_.Fill(f, fixed, fixed, 1, false, 0);
    pixels_.Shade(f);
}

void DrawContext::Point(const RasterVertex& a)
{
    Vertex v = FromRaster(a);
    if (!Finite(v) || (space_ == RasterVertexSpace::Clip && clip_.Outside(v) != 0) || !Project(v)) {
        return;
    }
    const auto x = static_cast<std::int64_t>(std::floor(v.x));
    const auto y = static_cast<std::int64_t>(std::floor(v.y));
    if (Inside(x, y)) {
        Fragment(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), v, v, 0.0f);
    }
}

} // namespace

int RasterBytesPerPixel(RasterFormat format)
{
    return BytesPerPixel(format);
}

std::uint32_t RasterPack(RasterFormat format, std::uint32_t argb)
{
    return WithFormat(format, [argb]<RasterFormat F>() { return Pack<F>(argb); });
}

std::uint32_t RasterUnpack(RasterFormat format, std::uint32_t pixel)
{
    return WithFormat(format, [pixel]<RasterFormat F>() { return Unpack<F>(pixel); });
}

Rasteriser::Rasteriser() = default;
Rasteriser::~Rasteriser() = default;

void Rasteriser::SetTarget(const RasterSurface& target)
{
    target_ = target;
}

void Rasteriser::SetDepth(const RasterDepth& depth)
{
    depth_ = depth;
}

void Rasteriser::Draw(RasterPrimitive primitive, RasterVertexSpace space, std::span<const RasterVertex> vertices)
{
    if (!Usable(target_.bits, target_.width, target_.height, target_.pitch, BytesPerPixel(target_.format))) {
        return;
    }
    DrawContext context(state_, target_, depth_, space);
    if (context.Empty()) {
        return;
    }
    const std::size_t count = vertices.size();
    switch (primitive) {
    case RasterPrimitive::PointList:
        for (const RasterVertex& v : vertices) {
            context.Point(v);
        }
        break;
    case RasterPrimitive::LineList:
        for (std::size_t i = 0; i + 1 < count; i += 2) {
            context.Line(vertices[i], vertices[i + 1]);
        }
        break;
    case RasterPrimitive::LineStrip:
        for (std::size_t i = 0; i + 1 < count; ++i) {
            context.Line(vertices[i], vertices[i + 1]);
        }
        break;
    case RasterPrimitive::TriangleList:
        for (std::size_t i = 0; i + 2 < count; i += 3) {
            context.Triangle(vertices[i], vertices[i + 1], vertices[i + 2]);
        }
        break;
    case RasterPrimitive::TriangleStrip:
        // Every other triangle is turned round to keep the winding; each starts with its first vertex.
        for (std::size_t i = 0; i + 2 < count; ++i) {
            if (i % 2 == 0) {
                context.Triangle(vertices[i], vertices[i + 1], vertices[i + 2]);
            } else {
                context.Triangle(vertices[i], vertices[i + 2], vertices[i + 1]);
            }
        }
        break;
    case RasterPrimitive::TriangleFan:
        // Rotated so that the flat colour is the second vertex's, as fans take it.
        for (std::size_t i = 1; i + 1 < count; ++i) {
            context.Triangle(vertices[i], vertices[i + 1], vertices[0]);
        }
        break;
    }
}

void Rasteriser::Clear(std::span<const RasterRect> rects, std::uint32_t flags, std::uint32_t argb, float z)
{
    const bool colour = (flags & RasterClearTarget) != 0 &&
        Usable(target_.bits, target_.width, target_.height, target_.pitch, BytesPerPixel(target_.format));
    const bool depth =
        (flags & RasterClearDepth) != 0 && Usable(depth_.bits, depth_.width, depth_.height, depth_.pitch, 2);
    const std::uint32_t pixel = RasterPack(target_.format, argb);
    const auto depthValue = static_cast<std::uint16_t>(!(z > 0.0f) ? 0 : z >= 1.0f ? 0xFFFF : z * 65535.0f + 0.5f);
    for (const RasterRect& rect : rects) {
        const auto fill = [&rect](std::int32_t width, std::int32_t height, auto&& row) {
            const std::int32_t x0 = std::max(rect.left, 0);
            const std::int32_t y0 = std::max(rect.top, 0);
            const std::int32_t x1 = std::min(rect.right, width);
            const std::int32_t y1 = std::min(rect.bottom, height);
            for (std::int32_t y = y0; y < y1 && x0 < x1; ++y) {
                row(y, x0, x1);
            }
        };
        if (colour) {
            WithFormat(target_.format, [&]<RasterFormat F>() {
                fill(target_.width, target_.height, [&](std::int32_t y, std::int32_t x0, std::int32_t x1) {
                    std::uint8_t* row = static_cast<std::uint8_t*>(target_.bits) + std::ptrdiff_t{target_.pitch} * y;
                    for (std::int32_t x = x0; x < x1; ++x) {
                        Store<F>(row, x, pixel);
                    }
                });
            });
        }
        if (depth) {
            fill(depth_.width, depth_.height, [&](std::int32_t y, std::int32_t x0, std::int32_t x1) {
                std::uint8_t* row = reinterpret_cast<std::uint8_t*>(depth_.bits) + std::ptrdiff_t{depth_.pitch} * y;
                for (std::int32_t x = x0; x < x1; ++x) {
                    std::memcpy(row + 2 * std::ptrdiff_t{x}, &depthValue, 2);
                }
            });
        }
    }
}
