/*
 * Writes small movies, stills, sound, text files and cut-off copies into a temporary folder for
 * tests to open. Frames are painted in a colour computed from their index and piped as raw pixels
 * into an ffmpeg process, whose options follow the recipe. The same index-to-colour rule can be
 * searched backwards, so a test can tell from a decoded pixel which frame it is looking at. The
 * folder is made by the constructor and deleted by the destructor, so returned paths hold only
 * while the object lives.
 */
#include "tests/platform/TestMovies.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testing_support {
namespace {

// Keeps the shell from splitting a path at spaces; the path itself must contain no single quote,
// since none is escaped.
std::string quote(const std::string& s) { return "'" + s + "'"; }

// Feeds raw RGBA frames to an ffmpeg command that reads them from its input.
void encode(const std::string& outputOptions, const std::string& output, int width, int height, int frames,
            int fps, bool alpha)
{
    // Raw video has no header, so pixel format, size and rate must be given before the input they
    // describe.
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgba -s " +
                                std::to_string(width) + "x" + std::to_string(height) + " -r " + std::to_string(fps) +
                                " -i - " + outputOptions + " " + quote(output);
    FILE* pipe = popen(command.c_str(), "w");
    // ASSERT leaves only this function: callers still return the path, though the test is already
    // marked as failed.
    ASSERT_NE(pipe, nullptr) << command;
    for (int i = 0; i < frames; ++i) {
        const auto pixels = framePixels(i, width, height, alpha);
        fwrite(pixels.data(), 1, pixels.size(), pipe);
    }
    // pclose ends ffmpeg's input and waits for it to exit, so the file is finished before its path
    // is returned.
    ASSERT_EQ(pclose(pipe), 0) << command;
}

} // namespace

Rgb8 frameColour(int index)
{
    // 53, 97 and 151 share no factor with 200, so each channel runs through 200 values before
    // repeating: indices 0 to 199 differ, and 200 looks like 0 again. Channels stay within 20 to
    // 219; index 1 gives 73, 117, 171.
    return Rgb8{uint8_t(20 + (index * 53) % 200), uint8_t(20 + (index * 97) % 200), uint8_t(20 + (index * 151) % 200)};
}

int nearestFrame(uint8_t r, uint8_t g, uint8_t b, int frames)
{
    // The starting distance exceeds the largest possible one, 765, so the first frame always
    // replaces it; with no frames it stays and the result is -1. On a tie the lower index wins.
    int best = -1, bestDistance = 1 << 30;
    for (int i = 0; i < frames; ++i) {
        const Rgb8 c = frameColour(i);
        const int d = std::abs(int(c.r) - r) + std::abs(int(c.g) - g) + std::abs(int(c.b) - b);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    // Colours of neighbouring indices lie far apart; codecs stay well within this.
    return bestDistance < 40 ? best : -1;
}

std::vector<uint8_t> framePixels(int index, int width, int height, bool alpha)
{
    const Rgb8 c = frameColour(index);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
            const bool marker = x < kMarkerSize && y < kMarkerSize;
            // This square changes alpha alone and keeps the frame's colour, while the marker
            // changes colour alone.
            const bool translucent = alpha && x >= width - kMarkerSize && y >= height - kMarkerSize;
            p[0] = marker ? 255 : c.r;
            p[1] = marker ? 255 : c.g;
            p[2] = marker ? 255 : c.b;
            p[3] = translucent ? 128 : 255;
        }
    return pixels;
}

TestMovies::TestMovies()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "lw-movies-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, hence the writable string; the finished name
    // is then kept as the folder.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    dir = pattern;
}

TestMovies::~TestMovies()
{
    // The overload taking an error code does not throw for a failed deletion, which would end the
    // program from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::string TestMovies::movie(const MovieRecipe& recipe)
{
    std::string options, name = recipe.name;
    bool alpha = false;
    switch (recipe.codec) {
    case MovieCodec::H264:
        // B-frames on, so that decode and presentation order differ; key
        // frames only where asked, not at the pattern's changes of colour.
        options = "-c:v libx264 -preset veryfast -bf 2 -g " + std::to_string(recipe.keyInterval) +
                  " -sc_threshold 0 -crf 4 -pix_fmt " + recipe.pixelFormat;
        if (name.empty())
            name = "h264.mp4";
        break;
    case MovieCodec::Mpeg2:
        // A program stream, as DVD rips and archives hold: its streams are
        // known only from their packets, its clock starts at half a second.
        options = "-c:v mpeg2video -q:v 1 -bf 2 -g " + std::to_string(recipe.keyInterval) + " -f mpeg";
        if (name.empty())
            name = "mpeg2.mpg";
        break;
    case MovieCodec::Hap:
    case MovieCodec::HapAlpha:
    case MovieCodec::HapQ: {
        // The format name serves both as the encoder's option and as the default file name, such
        // as hap_alpha.mov.
        const char* format = recipe.codec == MovieCodec::Hap ? "hap" : recipe.codec == MovieCodec::HapAlpha ? "hap_alpha" : "hap_q";
        alpha = recipe.codec == MovieCodec::HapAlpha;
        options = std::string("-c:v hap -format ") + format + " -chunks " + std::to_string(recipe.chunks) +
                  " -compressor " + (recipe.snappy ? "snappy" : "none");
        if (name.empty())
            name = std::string(format) + ".mov";
        break;
    }
    }
    // Recipes of one codec without a name share a path, and the later movie overwrites the
    // earlier; give names to keep both.
    const std::string output = path(name);
    encode(options, output, recipe.width, recipe.height, recipe.frames, recipe.fps, alpha);
    return output;
}

std::string TestMovies::audioOnly(const std::string& name)
{
    const std::string output = path(name);
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=0.5 " +
                                quote(output);
    // EXPECT instead of ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return output;
}

std::string TestMovies::image(const std::string& name, int width, int height)
{
    std::string extension = std::filesystem::path(name).extension().string();
    for (auto& ch : extension)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    // Extensions other than .png end up as JPEG. Full chroma resolution (4:4:4) keeps the marker's
    // edges from bleeding into the frame colour.
    const std::string codec = extension == ".png" ? "-c:v png -f image2" : "-c:v mjpeg -q:v 2 -pix_fmt yuvj444p -f image2";
    const std::string output = path(name);
    encode("-frames:v 1 -update 1 " + codec, output, width, height, 1, 1, false);
    return output;
}

std::string TestMovies::truncated(const std::string& source, const std::string& name, double fraction)
{
    const std::string output = path(name);
    std::filesystem::copy_file(source, output, std::filesystem::copy_options::overwrite_existing);
    // The length is taken from the source and rounded down: 1001 bytes at 0.5 leave 500.
    std::filesystem::resize_file(output, uintmax_t(double(std::filesystem::file_size(source)) * fraction));
    return output;
}

std::string TestMovies::copy(const std::string& source, const std::string& name)
{
    const std::string output = path(name);
    std::filesystem::create_directories(std::filesystem::path(output).parent_path());
    std::filesystem::copy_file(source, output, std::filesystem::copy_options::overwrite_existing);
    return output;
}

std::string TestMovies::text(const std::string& name, const std::string& content)
{
    const std::string output = path(name);
    std::filesystem::create_directories(std::filesystem::path(output).parent_path());
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
    // closed before the path is returned.
    std::ofstream(output) << content;
    return output;
}

} // namespace testing_support
