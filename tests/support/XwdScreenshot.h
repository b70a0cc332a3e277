#pragma once
// A picture of the whole X screen taken from outside the process with
// `xwd -root`, for tests that check what a window really shows. Works for
// TrueColor screens of 24 or 32 bits per pixel (Xvfb's default).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct Rgb8 {
    int r, g, b;
};

class XwdScreenshot {
public:
    // Runs xwd on $DISPLAY; empty when it fails or the dump cannot be read.
    static std::optional<XwdScreenshot> captureRoot();
    // Reads an xwd dump; empty when it is malformed or in a format not handled.
    static std::optional<XwdScreenshot> parse(const std::vector<std::uint8_t>& dump);

    int width() const { return w; }
    int height() const { return h; }
    Rgb8 pixel(int x, int y) const;

private:
    int w = 0, h = 0;
    std::vector<Rgb8> pixels;
};

bool near(Rgb8 a, Rgb8 b, int tolerance);
std::string toString(Rgb8 colour);

struct ScreenPoint {
    int x, y;
    Rgb8 colour;
};
// Takes screenshots, calling `idle` before each, until every point shows its
// colour (within `tolerance`) or `attempts` screenshots were taken. Empty when
// everything matched, else what the last screenshot showed where it differed.
std::string waitForScreen(const std::vector<ScreenPoint>& points, int tolerance, int attempts,
                          const std::function<void()>& idle);

} // namespace testing_support
