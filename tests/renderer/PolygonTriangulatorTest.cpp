// Triangulations checked by what they cover: the triangles' total area equals
// the area the outline encloses under the winding rule, every index names a
// vertex, and every vertex is finite. Outlines from device values can be
// anything, so broken, crossing, huge and long outlines are part of the table.
#include "renderer/PolygonTriangulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using kestrava::lumaweave::PolygonTriangulator;
using kestrava::lumaweave::Triangulation;

namespace {

using Contour = std::vector<vec2>;

// Uses a new triangulator for each call, so no contour carries over from one case to the next.
// Contours are added in order and only then triangulated together, which is what lets one cut a
// hole in another.
Triangulation triangulate(const std::vector<Contour>& contours, int32_t rule = PolygonTriangulator::oddWinding)
{
    PolygonTriangulator triangulator;
    for (const Contour& c : contours)
        triangulator.addContour(c.data(), int32_t(c.size()));
    return triangulator.triangulate(rule);
}

// Every index names a vertex, three per triangle, every vertex finite.
void expectWellFormed(const Triangulation& t)
{
    EXPECT_EQ(t.indices.size() % 3, 0u);
    // The assertion leaves this helper at the first bad index, so a broken result reports one
    // failure here instead of one for each index.
    for (const uint32_t i : t.indices)
        ASSERT_LT(i, t.vertices.size());
    for (const vec2& v : t.vertices)
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
}

// Sums the absolute area of each triangle, so their orientation does not matter. Overlapping
// triangles count twice, which means a result that covers some part two times misses the expected
// area just as one with a gap does.
double coveredArea(const Triangulation& t)
{
    double area = 0;
    for (size_t i = 0; i + 2 < t.indices.size(); i += 3) {
        const vec2 &a = t.vertices[t.indices[i]], &b = t.vertices[t.indices[i + 1]], &c = t.vertices[t.indices[i + 2]];
        // Half the cross product of two edges: for (0, 0), (2, 0), (0, 2) it is (2 * 2 - 0 * 0) /
        // 2 = 2.
        area += std::abs(double(b.x - a.x) * (c.y - a.y) - double(b.y - a.y) * (c.x - a.x)) / 2;
    }
    return area;
}

// Points run counter-clockwise from (radius, 0), and the last one stops short of the first, so
// closing the outline is left to the triangulator.
Contour circle(int points, float radius)
{
    Contour c;
    for (int i = 0; i < points; ++i) {
        const double a = 2 * M_PI * i / points;
        c.push_back({float(radius * std::cos(a)), float(radius * std::sin(a))});
    }
    return c;
}

// The area of the polygon with its corners on the circle, not of the circle itself: one triangle
// from the centre for each edge. Four points at radius 1 give 0.5 * 4 * sin(90°) = 2, well below
// pi.
double circleArea(int points, float radius)
{
    return 0.5 * points * double(radius) * radius * std::sin(2 * M_PI / points);
}

} // namespace

TEST(PolygonTriangulatorTest, CoversWhatTheOutlineEncloses)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<Contour> contours;
        int32_t rule;
        double area;
        size_t vertices; // 0: not checked
    };
    // Rule 0 is odd and 1 is non-zero. The overlapping squares of area 4 share a unit square:
    // non-zero counts it once, 4 + 4 - 1 = 7, and odd leaves it out, 4 + 4 - 2 = 6. The bow-tie
    // has two lobes of area 1, and its crossing at (1, 1) adds a fifth vertex to the four corners.
    const std::vector<Case> cases{
        {"convex quadrilateral: two triangles", {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}}, 0, 4, 4},
        {"concave dart", {{{0, 0}, {4, 0}, {1, 1}, {0, 4}}}, 0, 4, 4},
        {"bow-tie: both lobes and the crossing point", {{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}, 0, 2, 5},
        {"points repeated and closed twice", {{{0, 0}, {0, 0}, {2, 0}, {2, 2}, {2, 2}, {0, 2}, {0, 0}}}, 0, 4, 4},
        {"square with a hole, odd rule", {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}}, 0, 12, 8},
        {"overlapping squares, non-zero rule",
         {{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}}, 1, 7, 0},
        {"overlapping squares, odd rule", {{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}}, 0, 6, 0},
        {"a winding rule out of range is odd", {{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}, 99, 2, 5},
        {"fewer than three points", {{{0, 0}, {1, 1}}}, 0, 0, 0},
        {"all points on one line", {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}}, 0, 0, 0},
        {"all points equal", {{{1, 1}, {1, 1}, {1, 1}, {1, 1}}}, 0, 0, 0},
        {"a NaN point drops its contour", {{{0, 0}, {nan, 1}, {1, 1}, {0, 1}}}, 0, 0, 0},
        {"an infinite point drops its contour, not the others",
         {{{0, 0}, {inf, 1}, {1, 1}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, 0, 1, 4},
        {"a closed circle of 3000 points", {circle(3000, 1)}, 0, circleArea(3000, 1), 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Triangulation t = triangulate(c.contours, c.rule);
        expectWellFormed(t);
        // The tolerance is relative for areas above 1 and stays at 1e-4 below that, so expected
        // areas of zero still have some room.
        EXPECT_NEAR(coveredArea(t), c.area, 1e-4 * std::max(1.0, c.area));
        if (c.vertices != 0) {
            EXPECT_EQ(t.vertices.size(), c.vertices);
        }
        // A sum near zero could also come from slivers, so an outline that encloses nothing must
        // give no triangles at all.
        if (c.area == 0) {
            EXPECT_TRUE(t.indices.empty());
        }
    }
}

// Outlines no device means but the network can deliver: whatever comes out is
// finite and well formed, or empty.
TEST(PolygonTriangulatorTest, HugeTangledAndOverlongOutlinesEndFiniteOrEmpty)
{
    const float big = std::numeric_limits<float>::max();
    // The fixed seed makes the tangle repeatable from run to run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    Contour tangle;
    for (int i = 0; i < 3000; ++i)
        tangle.push_back({unit(random), unit(random)});
    Contour star; // every edge crosses almost every other
    const Contour rim = circle(101, 1);
    // Steps of 50 around 101 points visit 0, 50, 100, 49, 99 and so on. As 50 and 101 share no
    // factor, each rim point comes up exactly once and each edge spans nearly the whole circle.
    for (int i = 0; i < 101; ++i)
        star.push_back(rim[size_t(i * 50 % 101)]);
    const Contour tooLong = circle(int(PolygonTriangulator::maxPoints) + 1, 1);

    // Either leaves open whether triangles come out; such a case checks only that the result is
    // well formed.
    enum class Result { Triangles, Nothing, Either };
    struct Case {
        const char* name;
        std::vector<Contour> contours;
        Result result;
    };
    // The circle of 3000 points in the test above does triangulate, so the 3000 random points fail
    // for their crossings and not for their number. Two such circles together give nothing, which
    // shows that the limit counts the points of all contours.
    const std::vector<Case> cases{
        {"corners at the float limits", {{{-big, -big}, {big, -big}, {big, big}, {-big, big}}}, Result::Triangles},
        {"a bow-tie at the float limits", {{{-big, -big}, {big, big}, {big, -big}, {-big, big}}}, Result::Triangles},
        {"one far corner among small ones", {{{0, 0}, {1, 0}, {2e4f, 2e4f}, {0, 1}}}, Result::Triangles},
        {"one huge corner among small ones", {{{0, 0}, {1, 0}, {1e30f, 1e30f}, {0, 1}}}, Result::Either},
        {"3000 random points", {tangle}, Result::Nothing},
        {"a star folding over itself", {star}, Result::Nothing},
        {"more points than allowed", {tooLong}, Result::Nothing},
        {"too many points over several contours", {circle(3000, 1), circle(3000, 2)}, Result::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Triangulation t = triangulate(c.contours);
        expectWellFormed(t);
        if (c.result != Result::Either) {
            EXPECT_EQ(t.indices.empty(), c.result == Result::Nothing);
        }
    }
}
