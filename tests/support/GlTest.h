#pragma once
// Headless OpenGL for tests: one 3.2 core context per test binary, current on
// the test thread for the whole run, plus pixel read-back.
#include <gtest/gtest.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

namespace testing_support {

struct Rgba8 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba8& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
std::ostream& operator<<(std::ostream& os, const Rgba8& p);

// Reads the pixels of the frame buffer `framebuffer` (0 reads the bound read
// frame buffer's colour attachment 0), bottom row first as GL stores them.
std::vector<Rgba8> readPixels(unsigned framebuffer, int x, int y, int width, int height);
Rgba8 readPixel(unsigned framebuffer, int x, int y);

// True when every channel differs by at most `tolerance`.
bool near(const Rgba8& a, const Rgba8& b, int tolerance);

// The binary's context current again, after a test made another one current.
void makeTestContextCurrent();

class GlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
};

} // namespace testing_support
