// The kinds of movies and stills people put into Live, each made at test time
// as a file of one solid colour and played as a session clip: the drawn
// picture must show that colour. Neighbouring rows differ in colour, so a file
// that fails to load cannot pass by leaving the picture of the one before.
#include "media/TrackPlayer.h"
#include "tests/media/PlaybackTest.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

using namespace playback_testing;

namespace {

// One row of the table: how to make a file, which tool that needs, and the colour the player has
// to show for it.
struct Kind {
    const char* name;
    const char* file;    // made in the test's folder
    const char* encoder; // what the machine's ffmpeg must offer; null for ImageMagick
    const char* make;    // command: {c} the colour as RRGGBB, {o} the file
    uint8_t r, g, b;
};

// Small and short, but for the sizes that are the point of a row.
#define LAVFI(size, rate, seconds) "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=0x{c}:s=" size ":r=" rate ":d=" seconds " "
// LAVFI expands to the start of an ffmpeg command and leaves {c} in place, and the codec options
// join it as adjacent string literals. For 200, 40, 40 the source reads
// color=c=0xC82828:s=64x48:r=25:d=0.4, which is 10 frames. A new row needs a colour unlike both of
// its neighbours, or the test stops there.
const Kind kinds[] = {
    {"H264", "h264.mp4", "libx264", LAVFI("64x48", "25", "0.4") "-c:v libx264 -pix_fmt yuv420p {o}", 200, 40, 40},
    {"H264FullRange", "phone.mp4", "libx264", LAVFI("64x48", "30", "0.4") "-c:v libx264 -pix_fmt yuvj420p -color_range pc {o}", 40, 200, 40},
    {"H264Yuv444", "h264-444.mp4", "libx264", LAVFI("64x48", "25", "0.4") "-c:v libx264 -pix_fmt yuv444p {o}", 40, 40, 200},
    {"H264TenBit", "h264-10.mp4", "libx264", LAVFI("64x48", "25", "0.4") "-c:v libx264 -pix_fmt yuv420p10le {o}", 200, 200, 40},
    {"H264Bt709At720p", "hd.mp4", "libx264", LAVFI("1280x720", "25", "0.2") "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 {o}", 40, 200, 200},
    {"H264Rotated", "rotated.mp4", "libx264", LAVFI("64x48", "25", "0.4") "-c:v libx264 -pix_fmt yuv420p -metadata:s:v rotate=90 {o}", 200, 40, 200},
    {"H264At4K", "uhd.mp4", "libx264", LAVFI("3840x2160", "25", "0.12") "-c:v libx264 -preset ultrafast -pix_fmt yuv420p {o}", 120, 200, 60},
    {"Hevc", "hevc.mp4", "libx265", LAVFI("64x48", "25", "0.4") "-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p -tag:v hvc1 {o}", 200, 120, 40},
    {"HevcTenBit", "hevc-10.mp4", "libx265", LAVFI("64x48", "25", "0.4") "-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p10le -tag:v hvc1 {o}", 40, 120, 200},
    {"ProRes422", "prores.mov", "prores_ks", LAVFI("64x48", "25", "0.4") "-c:v prores_ks -profile:v 2 {o}", 200, 200, 200},
    {"ProRes4444Alpha", "prores-alpha.mov", "prores_ks", LAVFI("64x48", "25", "0.4") "-vf format=yuva444p10le -c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le {o}", 60, 60, 60},
    {"PhotoJpegOddSize", "photo-jpeg.mov", "mjpeg", LAVFI("321x181", "25", "0.4") "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p {o}", 200, 80, 120},
    {"PngInQuickTime", "png.mov", "png", LAVFI("64x48", "25", "0.4") "-c:v png {o}", 80, 200, 120},
    {"Animation", "animation.mov", "qtrle", LAVFI("64x48", "25", "0.4") "-c:v qtrle {o}", 120, 80, 200},
    {"Vp9InWebm", "vp9.webm", "libvpx-vp9", LAVFI("64x48", "25", "0.4") "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 {o}", 200, 120, 200},
    {"Av1", "av1.mp4", "libaom-av1", LAVFI("64x48", "25", "0.2") "-c:v libaom-av1 -cpu-used 8 -usage realtime {o}", 120, 200, 200},
    {"Mpeg4Part2InAvi", "mpeg4.avi", "mpeg4", LAVFI("64x48", "25", "0.4") "-c:v mpeg4 -q:v 2 {o}", 200, 200, 120},
    {"Mpeg2", "mpeg2.mpg", "mpeg2video", LAVFI("64x48", "25", "0.4") "-c:v mpeg2video -q:v 2 -f mpeg {o}", 60, 140, 60},
    {"Png8Bit", "still8.png", nullptr, "convert -size 32x24 xc:#{c} -depth 8 PNG24:{o}", 140, 60, 60},
    {"Png16Bit", "still16.png", nullptr, "convert -size 32x24 xc:#{c} -depth 16 PNG48:{o}", 60, 60, 140},
    {"PngAlpha", "alpha.png", nullptr, "convert -size 32x24 xc:#{c} -alpha set -depth 8 PNG32:{o}", 140, 140, 60},
    {"JpegBaseline", "baseline.jpg", nullptr, "convert -size 32x24 xc:#{c} -quality 95 -interlace none {o}", 60, 140, 140},
    {"JpegProgressive", "progressive.jpg", nullptr, "convert -size 32x24 xc:#{c} -quality 95 -interlace plane {o}", 140, 60, 140},
};
#undef LAVFI

// Replaces each occurrence of what and goes on behind the inserted text, so a replacement that
// contains what is not expanded again. The searched text must not be empty, as it would be found
// without end.
std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Returns the encoder list printed by ffmpeg, or an empty string if ffmpeg cannot be run. An empty
// list makes the test skip the rows that name an encoder.
std::string encoders()
{
    std::string list;
    if (FILE* out = popen("ffmpeg -hide_banner -encoders 2>/dev/null", "r")) {
        char chunk[4096];
        // fread() gives 0 at the end of the output. The chunk has no terminating zero, so its
        // length is passed along.
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, out)) > 0;)
            list.append(chunk, n);
        pclose(out);
    }
    return list;
}

// The spaces make this match a whole word: "mpeg4" is not found inside "msmpeg4v2", nor "png"
// inside "apng".
bool offers(const std::string& list, const std::string& encoder)
{
    return list.find(" " + encoder + " ") != std::string::npos;
}

class CommonKindsTest : public PlaybackTest {};

TEST_F(CommonKindsTest, EachShowsItsColour)
{
    const std::string available = encoders();
    // The shell returns 0 only if convert exists and runs, so a missing ImageMagick skips its rows
    // instead of failing them.
    const bool imageMagick = std::system("convert -version > /dev/null 2>&1") == 0;
    // One track through the whole table, as Live launches one clip after
    // another in it.
    TrackPlayer player(clock());
    // This track object stays the same for all rows and only its slots are exchanged, so the
    // player sees new clips in one track rather than new tracks.
    const auto t = track({});
    for (size_t row = 0; row < std::size(kinds); ++row) {
        const Kind& k = kinds[row];
        SCOPED_TRACE(k.name);
        // Checked before the skip below, so a badly ordered table fails on every machine, whatever
        // encoders it has.
        if (row > 0) {
            const Kind& before = kinds[row - 1];
            ASSERT_TRUE(before.r != k.r || before.g != k.g || before.b != k.b) << "same colour as the row before";
        }
        // A row with an encoder depends on the ffmpeg list, a row without one on ImageMagick.
        if (k.encoder ? !offers(available, k.encoder) : !imageMagick) {
            std::cout << "[ SKIPPED  ] " << k.name << ": this machine has no "
                      << (k.encoder ? std::string("ffmpeg encoder ") + k.encoder : std::string("ImageMagick")) << "\n";
            continue;
        }
        // Room for six hex digits and the terminating zero.
        char colour[7];
        std::snprintf(colour, sizeof colour, "%02X%02X%02X", k.r, k.g, k.b);
        const std::string file = movies->path(k.file);
        // The path goes in last, so nothing in it is taken for {c}. The quotes keep a path with
        // spaces together in the shell.
        const std::string command = replaced(replaced(k.make, "{c}", colour), "{o}", "'" + file + "'");
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        // Row numbers from 1 give each clip an id of its own.
        auto c = clip(int64_t(row + 1), file);
        c->playingMode = ClipPlayingMode::Playing;
        t->clipSlots = track({c})->clipSlots;
        // Kept outside the polling function so that a failure can print the last colour read. It
        // stays all zero if no texture ever came.
        testing_support::Rgba8 seen{};
        const bool shown = waitFor(
            [&] {
                // Loading needs repeated updates, so each poll updates the player first. Until the
                // new file is ready the texture may be missing or still show the clip before; both
                // only mean another poll.
                player.update(t, TransportState(0.0f, 120.0f, now->load(), true), 0.0f);
                const auto texture = player.texture();
                if (!texture)
                    return false;
                blender->copy(target, texture, {64.0f, 48.0f}, true, 1.0f);
                // The middle of the 64 by 48 copy, away from edges where scaling or an odd picture
                // size could mix in other colours.
                seen = pixel(target, 32, 24);
                // Allows for the rounding of lossy codecs and YUV conversion, yet notices a wrong
                // colour range: a grey of 200 is stored as 188 in video range, and shown without
                // expansion it would be off by 12.
                return std::abs(seen.r - k.r) <= 10 && std::abs(seen.g - k.g) <= 10 && std::abs(seen.b - k.b) <= 10;
            },
            20.0);
        EXPECT_TRUE(shown) << "wanted " << int(k.r) << "," << int(k.g) << "," << int(k.b) << ", saw " << int(seen.r)
                           << "," << int(seen.g) << "," << int(seen.b) << "; console: "
                           << (console->errors().empty() ? std::string() : console->errors().back());
    }
}

} // namespace
