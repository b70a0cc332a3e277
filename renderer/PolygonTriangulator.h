#pragma once
// Cuts closed contours into indexed triangles for PolygonProcessor::draw, over
// the GLU tessellator. One triangulator serves one triangulation: made, fed
// its contours, asked once, dropped (made only when a shape changes, never
// per frame).
//
// Contours come from device values, so every input is taken: a contour with a
// point that is not finite is left out, repeated points are merged, and work
// is bounded. More than maxPoints points, or edges that cross or touch each
// other more than maxCrossings times, give an empty result instead of a sweep
// whose cost grows with the square of the points. The result is always
// finite: every index names a vertex, three per triangle.
// Any thread; it touches no GL state.
#include "foundation/Vectors.h"

#include <cstdint>
#include <memory>
#include <vector>

struct GLUtesselator;

namespace kestrava::lumaweave {

struct Triangulation {
    // The input points used by some triangle, plus points added where edges cross.
    std::vector<vec2> vertices;
    std::vector<uint32_t> indices;
};

class PolygonTriangulator {
public:
    static constexpr size_t maxPoints = 4096;
    static constexpr size_t maxCrossings = 2560;

    // Winding rules: which areas count as inside, by how often the outline
    // encloses them. Other values are taken as oddWinding.
    enum WindingRule : int32_t {
        oddWinding = 0,
        nonZeroWinding = 1,
        positiveWinding = 2,
        negativeWinding = 3,
        absGeqTwoWinding = 4,
    };

    // Throws std::runtime_error("Could not create tesselator") when GLU makes none.
    PolygonTriangulator();
    ~PolygonTriangulator();
    PolygonTriangulator(const PolygonTriangulator&) = delete;
    PolygonTriangulator& operator=(const PolygonTriangulator&) = delete;

    // One closed contour, the points in order (the last joins the first).
    void addContour(const vec2* points, int32_t count);
    // Everything added so far; empty when nothing encloses an area, when the
    // bounds above are passed or when the tessellator reports an error.
    Triangulation triangulate(int32_t windingRule);

private:
    struct TessDeleter {
        void operator()(GLUtesselator* tess) const;
    };
    std::unique_ptr<GLUtesselator, TessDeleter> tess;
    std::vector<std::vector<vec2>> contours;
    size_t pointCount = 0;
    bool tooManyPoints = false;
};

} // namespace kestrava::lumaweave
