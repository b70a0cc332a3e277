#pragma once
// Test movies made at test time with the ffmpeg command line, in a temporary
// folder that lives as long as the object. Every frame is filled with a colour
// made from its index and carries a white marker in its top-left corner (so a
// flipped picture shows), and, where the format has alpha, a half-transparent
// square in its bottom-right corner.
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct Rgb8 {
    uint8_t r = 0, g = 0, b = 0;
};

enum class MovieCodec { H264, Hap, HapAlpha, HapQ, Mpeg2 };

struct MovieRecipe {
    MovieCodec codec = MovieCodec::H264;
    int width = 64, height = 48; // multiples of 4 for Hap
    int frames = 10;
    int fps = 25;
    int chunks = 1;             // Hap only
    bool snappy = true;         // Hap only
    std::string pixelFormat = "yuv420p"; // H.264 only
    int keyInterval = 12;       // H.264 and MPEG-2: frames from one key frame to the next
    std::string name;           // file name; made from the codec when empty
};

class TestMovies {
public:
    TestMovies();
    ~TestMovies();
    TestMovies(const TestMovies&) = delete;
    TestMovies& operator=(const TestMovies&) = delete;

    const std::string& folder() const { return dir; }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Each returns the path of the new file; a failed ffmpeg run fails the test.
    std::string movie(const MovieRecipe& recipe);
    std::string audioOnly(const std::string& name = "audio.m4a");
    // A still image in the format its extension names (.png, .jpg, .jpeg, any case).
    std::string image(const std::string& name, int width = 32, int height = 24);
    // A copy of `source` cut to `fraction` of its length.
    std::string truncated(const std::string& source, const std::string& name, double fraction = 0.5);
    std::string copy(const std::string& source, const std::string& name);
    std::string text(const std::string& name, const std::string& content);

private:
    std::string dir;
};

Rgb8 frameColour(int index);
// The index below `frames` whose colour is nearest to a decoded pixel; -1
// when none is near (a blank or foreign picture).
int nearestFrame(uint8_t r, uint8_t g, uint8_t b, int frames = 200);
constexpr int kMarkerSize = 8;
// RGBA pixels of frame `index`, top row first.
std::vector<uint8_t> framePixels(int index, int width, int height, bool alpha);

} // namespace testing_support
