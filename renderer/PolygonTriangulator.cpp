/*
 * Turns stored contours into an indexed triangle list. Contours are tidied as they are added;
 * triangulate then builds their edges, gives up if these meet too often, and otherwise feeds the
 * points to GLU. The GLU callbacks write into one Sweep, where vertices travel as plain indices:
 * input points first, then those added at crossings. A last pass drops unused vertices, renumbers
 * the rest and narrows them to float.
 */
#include "renderer/PolygonTriangulator.h"

#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace kestrava::lumaweave {

namespace {

struct Point {
    double x, y;
};

struct Edge {
    Point a, b;
    double minX, maxX;
    size_t contour, index, contourSize;
};

int sign(double v) { return (v > 0) - (v < 0); }

// 1 when c lies left of the line from a to b, -1 when right, 0 when on it. With a (0, 0), b (2, 0)
// and c (1, 1) the product is 2 * 1 - 0 * 1 = 2, so 1.
int orientation(const Point& a, const Point& b, const Point& c)
{
    return sign((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

// Two edges of one contour that share a point meet by construction.
bool adjacent(const Edge& e, const Edge& f)
{
    if (e.contour != f.contour)
        return false;
    const size_t d = e.index > f.index ? e.index - f.index : f.index - e.index;
    // The second test catches the first and last edge, which share the closing point: in a contour
    // of 5, edges 0 and 4 give d = 4 and 4 + 1 == 5.
    return d == 1 || d + 1 == e.contourSize;
}

bool touch(const Edge& e, const Edge& f)
{
    // Only y needs rejecting here, since crossingsWithin passes pairs whose x ranges already
    // overlap.
    if (std::max(std::min(e.a.y, e.b.y), std::min(f.a.y, f.b.y)) > std::min(std::max(e.a.y, e.b.y), std::max(f.a.y, f.b.y)))
        return false;
    const int o1 = orientation(e.a, e.b, f.a), o2 = orientation(e.a, e.b, f.b);
    const int o3 = orientation(f.a, f.b, e.a), o4 = orientation(f.a, f.b, e.b);
    if (o1 == 0 && o2 == 0 && o3 == 0 && o4 == 0)
        return std::max(e.minX, f.minX) <= std::min(e.maxX, f.maxX); // collinear: the x and y ranges overlap
    // Each edge must have its ends on different sides of the other's line. A zero means an end
    // lies on that line, so a mere touch counts too.
    return o1 * o2 <= 0 && o3 * o4 <= 0;
}

// Whether the edges cross or touch at most `budget` times. Each meeting is a
// vertex the sweep adds; counting them first bounds the sweep's work. Edges
// sorted by their left end are compared only while their x ranges overlap.
bool crossingsWithin(std::vector<Edge>& edges, size_t budget)
{
    // The order lets the inner loop stop at the first edge that starts right of edge i's end, as
    // all later ones start no further left.
    std::sort(edges.begin(), edges.end(), [](const Edge& e, const Edge& f) { return e.minX < f.minX; });
    size_t count = 0;
    for (size_t i = 0; i < edges.size(); ++i)
        for (size_t j = i + 1; j < edges.size() && edges[j].minX <= edges[i].maxX; ++j)
            if (!adjacent(edges[i], edges[j]) && touch(edges[i], edges[j]) && ++count > budget)
                return false;
    return true;
}

// What the callbacks collect during one sweep.
struct Sweep {
    std::vector<Point> vertices;
    std::vector<uint32_t> indices;
    bool failed = false;
};

void* asData(size_t index) { return reinterpret_cast<void*>(uintptr_t(index)); }
uint32_t fromData(void* data) { return uint32_t(reinterpret_cast<uintptr_t>(data)); }

// With an edge-flag callback the tessellator hands out separate triangles only.
void GLAPIENTRY onBegin(GLenum, void*) {}
void GLAPIENTRY onEdgeFlag(GLboolean, void*) {}

void GLAPIENTRY onVertex(void* vertex, void* sweep)
{
    // Since only separate triangles arrive, every three consecutive entries form one.
    static_cast<Sweep*>(sweep)->indices.push_back(fromData(vertex));
}

// The new point takes the next free index: after 8 input points the first crossing becomes 8.
// Growing vertices may move its storage, which is harmless because GLU was given pointers into the
// separate coords array.
void GLAPIENTRY onCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* sweep)
{
    auto& s = *static_cast<Sweep*>(sweep);
    *out = asData(s.vertices.size());
    s.vertices.push_back({coords[0], coords[1]});
}

void GLAPIENTRY onError(GLenum, void* sweep)
{
    static_cast<Sweep*>(sweep)->failed = true;
}

// The cast drops the callback's signature, so the compiler cannot check it: the function must have
// the parameters GLU defines for `which`.
template <typename Callback>
void setCallback(GLUtesselator* tess, GLenum which, Callback callback)
{
    gluTessCallback(tess, which, reinterpret_cast<_GLUfuncptr>(callback));
}

GLdouble gluWindingRule(int32_t rule)
{
    switch (rule) {
    case PolygonTriangulator::nonZeroWinding: return GLU_TESS_WINDING_NONZERO;
    case PolygonTriangulator::positiveWinding: return GLU_TESS_WINDING_POSITIVE;
    case PolygonTriangulator::negativeWinding: return GLU_TESS_WINDING_NEGATIVE;
    case PolygonTriangulator::absGeqTwoWinding: return GLU_TESS_WINDING_ABS_GEQ_TWO;
    default: return GLU_TESS_WINDING_ODD;
    }
}

// Converting a double beyond float's range is undefined, so such values are clamped first.
float toFloat(double v) { return float(std::clamp(v, -double(FLT_MAX), double(FLT_MAX))); }

} // namespace

void PolygonTriangulator::TessDeleter::operator()(GLUtesselator* t) const
{
    gluDeleteTess(t);
}

PolygonTriangulator::PolygonTriangulator() : tess(gluNewTess())
{
    if (!tess)
        throw std::runtime_error("Could not create tesselator");
    // The _DATA variants hand each callback the pointer given to gluTessBeginPolygon, which is how
    // they reach the Sweep without shared state.
    setCallback(tess.get(), GLU_TESS_BEGIN_DATA, onBegin);
    setCallback(tess.get(), GLU_TESS_EDGE_FLAG_DATA, onEdgeFlag);
    setCallback(tess.get(), GLU_TESS_VERTEX_DATA, onVertex);
    setCallback(tess.get(), GLU_TESS_COMBINE_DATA, onCombine);
    setCallback(tess.get(), GLU_TESS_ERROR_DATA, onError);
}

PolygonTriangulator::~PolygonTriangulator() = default;

void PolygonTriangulator::addContour(const vec2* points, int32_t count)
{
    if (points == nullptr || count < 3 || tooManyPoints)
        return;
    std::vector<vec2> contour;
    for (int32_t i = 0; i < count; ++i) {
        const vec2& p = points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return; // a contour with an unknown point has no shape
        // Comparing with the last point kept collapses whole runs: A A A B becomes A B.
        if (contour.empty() || p.x != contour.back().x || p.y != contour.back().y)
            contour.push_back(p);
    }
    // The closing edge is implied, so an explicit return to the start would make an edge of no
    // length: A B C A becomes A B C.
    while (contour.size() > 1 && contour.front().x == contour.back().x && contour.front().y == contour.back().y)
        contour.pop_back();
    if (contour.size() < 3)
        return;
    // Counts points left after merging, over all contours together; exactly maxPoints still
    // passes.
    pointCount += contour.size();
    if (pointCount > maxPoints) {
        // Stays set for the life of the object, so later contours are ignored and the result is
        // empty rather than part of the shape.
        tooManyPoints = true;
        contours.clear();
        return;
    }
    contours.push_back(std::move(contour));
}

Triangulation PolygonTriangulator::triangulate(int32_t windingRule)
{
    if (tooManyPoints || contours.empty())
        return {};

    std::vector<Edge> edges;
    Sweep sweep;
    for (size_t c = 0; c < contours.size(); ++c) {
        const auto& contour = contours[c];
        for (size_t i = 0; i < contour.size(); ++i) {
            const Point a{contour[i].x, contour[i].y};
            const Point b{contour[(i + 1) % contour.size()].x, contour[(i + 1) % contour.size()].y};
            edges.push_back({a, b, std::min(a.x, b.x), std::max(a.x, b.x), c, i, contour.size()});
            // Points are stored in the order the feeding loop below walks them, so `next` there
            // names the same point.
            sweep.vertices.push_back(a);
        }
    }
    if (!crossingsWithin(edges, maxCrossings))
        return {};

    // The tessellator keeps pointers to the coordinates until the polygon ends.
    std::vector<std::array<GLdouble, 3>> coords(sweep.vertices.size());
    gluTessProperty(tess.get(), GLU_TESS_WINDING_RULE, gluWindingRule(windingRule));
    gluTessBeginPolygon(tess.get(), &sweep);
    size_t next = 0;
    for (const auto& contour : contours) {
        gluTessBeginContour(tess.get());
        for (size_t i = 0; i < contour.size(); ++i, ++next) {
            coords[next] = {sweep.vertices[next].x, sweep.vertices[next].y, 0.0};
            gluTessVertex(tess.get(), coords[next].data(), asData(next));
        }
        gluTessEndContour(tess.get());
    }
    // GLU does its sweep inside this call, so indices and failed can be read only after it.
    gluTessEndPolygon(tess.get());
    if (sweep.failed || sweep.indices.size() % 3 != 0)
        return {};

    // Only the vertices some triangle uses, in the order first used.
    Triangulation result;
    // Maps a sweep index to its place in the result, -1 until used. Indices 7, 2, 7 become 0, 1,
    // 0, with points 7 and 2 stored in that order.
    std::vector<int64_t> remap(sweep.vertices.size(), -1);
    result.indices.reserve(sweep.indices.size());
    for (const uint32_t index : sweep.indices) {
        if (index >= remap.size())
            return {};
        if (remap[index] < 0) {
            remap[index] = int64_t(result.vertices.size());
            result.vertices.push_back({toFloat(sweep.vertices[index].x), toFloat(sweep.vertices[index].y)});
        }
        result.indices.push_back(uint32_t(remap[index]));
    }
    return result;
}

} // namespace kestrava::lumaweave
