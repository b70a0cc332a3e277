// The video sampler as the plugin host runs it (every setting every frame,
// the frame's notes, the frame cache's decoding step before drawing), on
// generated movies of 40 frames at 10 fps whose frame N shows colour N. The
// transport's time is chosen by the test, so the wanted frame is exact.
#include "plugins/Simpler.h"
#include "plugins/sampler/SimplerAsset.h"
#include "plugins/sampler/SimplerRamEngine.h"
#include "plugins/sampler/SimplerTextureBuffer.h"
#include "tests/media/PlaybackTest.h"
#include "tests/plugins/sampler/SimplerTestSupport.h"

#include "foundation/GlobalSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <malloc.h>

using namespace sampler_testing;
using testing_support::MovieCodec;

namespace {

class SimplerPlayTest : public playback_testing::PlaybackTest, public ::testing::WithParamInterface<MovieCodec> {
protected:
    void TearDown() override
    {
        samplers.clear();
        assetsSearchPath.clear();
        PlaybackTest::TearDown();
    }

    Simpler& add(const std::string& path)
    {
        samplers.push_back(std::make_shared<Simpler>());
        settings.push_back({{"path", {juce::String(path)}}, {"region", {1, 40}}, {"voices", {4}}, {"length", {100}}});
        return *samplers.back();
    }
    void set(const char* name, std::vector<juce::var> values, size_t which = 0) { settings[which][name] = values; }

    // One drawn frame with the transport at `time`; `notes` are due in it.
    void frame(double time, const Simpler::NoteList& notes = {}, size_t which = 0)
    {
        SimplerTextureBuffer::EnsureAll();
        for (const auto& [name, values] : settings[which]) {
            auto p = std::make_shared<DeviceParam>(juce::String(name));
            p->values = values;
            samplers[which]->setParameter(name, p);
        }
        samplers[which]->setNotes(notes);
        target->clear();
        samplers[which]->process(at(time), target, {});
    }
    // Frames until the sampler's engine has its whole region, for as long as
    // its loading moves.
    bool ready(size_t which = 0)
    {
        return waitWhileProgressing(
            [&] {
                frame(0.0, {}, which);
                const auto engine = samplers[which]->getEngine();
                return engine && engine->isReady() && engine->loadProgress() == 100;
            },
            [&] { return loading(which); });
    }
    // Where the loading of a sampler's file and region stands.
    std::vector<int64_t> loading(size_t which)
    {
        const auto asset = samplers[which]->getAsset();
        const auto engine = samplers[which]->getEngine();
        const auto ram = std::dynamic_pointer_cast<SimplerRamEngine>(engine);
        const auto buffer = ram ? ram->getTextureBuffer() : nullptr;
        return {asset && asset->isLoaded(), bool(engine), engine && engine->isReady(),
                engine ? engine->loadProgress() : -1, buffer ? int64_t(buffer->DecodedCount()) : -1};
    }
    // Frames at one transport time until the test movie frame `expected`
    // shows (a Hap player needs a few to get there).
    bool shows(int expected, double time)
    {
        return waitFor([&] {
            frame(time);
            return shownFrame() == expected;
        });
    }
    int shownFrame()
    {
        const auto p = pixel(target, 32, 24);
        return testing_support::nearestFrame(p.r, p.g, p.b);
    }

    std::vector<std::shared_ptr<Simpler>> samplers;
    std::vector<std::map<std::string, std::vector<juce::var>>> settings;
};

// Speeds far below 1 keep a Hap player's picture still against the test's
// frozen transport: note 0 plays at 1/32 of the file's speed.
constexpr int slow = 0;

TEST_P(SimplerPlayTest, SliceModeHoldsTheSlicesLastFrame)
{
    add(movie(GetParam(), 40, 10));
    set("playbackMode", {2});
    set("slicePlayback", {2});
    ASSERT_TRUE(ready());
    // 4 s at 120 BPM count 8 beats: slices of 5 frames; note 38 is frames 10 to 14.
    frame(100.0, {note(38, 127, 100.0)});
    EXPECT_TRUE(shows(14, 102.0));
}

TEST_P(SimplerPlayTest, SingleModePlaysFromTheNoteAtItsPitch)
{
    add(movie(GetParam(), 40, 10));
    ASSERT_TRUE(ready());
    frame(100.0, {note(slow, 127, 100.0)});
    EXPECT_TRUE(shows(5, 116.0));
    EXPECT_TRUE(shows(10, 132.0));
    EXPECT_TRUE(shows(-1, 300.0)) << "past the region";
}

TEST_P(SimplerPlayTest, VoiceModeDrawsTheNewestNoteOnTop)
{
    add(movie(GetParam(), 40, 10));
    set("playbackMode", {0});
    set("blending", {"Normal"});
    ASSERT_TRUE(ready());
    frame(100.0, {note(slow, 127, 100.0)});
    frame(108.0, {note(slow, 127, 108.0)});
    EXPECT_TRUE(shows(3, 116.0)) << "the newer voice, 0.25 s into the file, over the older at 0.5 s";
}

// The device's settings are held from the first frame: an engine made once
// the file has loaded plays by them without the device sending them again.
TEST_P(SimplerPlayTest, SettingsSentBeforeTheFileLoadedReachItsEngine)
{
    add(movie(GetParam(), 40, 10));
    set("playbackMode", {0});
    set("region", {11, 40});
    frame(0.0);
    settings[0].clear();
    ASSERT_TRUE(ready());
    EXPECT_EQ(samplers[0]->getEngine()->region.start, 10);
    frame(100.0, {note(slow, 127, 100.0)});
    EXPECT_TRUE(shows(10, 100.0)) << "a voice from the region's first frame";
}

INSTANTIATE_TEST_SUITE_P(Codecs, SimplerPlayTest, ::testing::Values(MovieCodec::H264, MovieCodec::Hap),
                         [](const auto& info) { return info.param == MovieCodec::H264 ? "H264" : "Hap"; });

class SimplerRamPlayTest : public SimplerPlayTest {};

// A voice past the end of its part shows nothing; the others still show.
TEST_F(SimplerRamPlayTest, AVoicePastItsEndHidesNoOther)
{
    add(movie(MovieCodec::H264, 40, 10));
    set("playbackMode", {0});
    set("length", {25}); // the first second
    ASSERT_TRUE(ready());
    frame(100.0, {note(60, 127, 100.0)});
    frame(101.5, {note(60, 127, 101.5)});
    EXPECT_TRUE(shows(1, 101.6));
}

TEST_F(SimplerRamPlayTest, NoVoicesAndFloodsOfNotesGiveADefinedPicture)
{
    add(movie(MovieCodec::H264, 40, 10));
    set("playbackMode", {0});
    set("voices", {0});
    ASSERT_TRUE(ready());
    frame(100.0, {note(60, 127, 100.0)});
    EXPECT_EQ(shownFrame(), -1);

    set("voices", {8});
    set("blending", {"Normal"});
    Simpler::NoteList flood;
    for (int i = 0; i < 5000; ++i)
        flood.push_back(note(60, 127, 100.0));
    frame(100.0, flood);
    EXPECT_TRUE(shows(10, 101.0));
}

// Kept at half size within the limit, a frame still covers the whole picture.
TEST_F(SimplerRamPlayTest, AMovieBeyondTheMemoryLimitStillPlays)
{
    const size_t limit = SimplerTextureBuffer::memoryLimit;
    SimplerTextureBuffer::memoryLimit = cacheBytes(40, 32, 24);
    add(movie(MovieCodec::H264, 40, 10));
    ASSERT_TRUE(ready());
    frame(100.0, {note(60, 127, 100.0)});
    EXPECT_TRUE(shows(25, 102.5));
    EXPECT_EQ(pixel(target, 60, 4), pixel(target, 32, 24));
    SimplerTextureBuffer::memoryLimit = limit;
}

TEST_F(SimplerRamPlayTest, TwoSamplersOnOneFileShareOneCache)
{
    const std::string path = movie(MovieCodec::H264, 40, 10);
    add(path);
    ASSERT_TRUE(ready(0));
    add(path);
    ASSERT_TRUE(waitFor([&] {
        frame(0.0, {}, 1);
        return samplers[1]->getEngine() && samplers[1]->getEngine()->isReady();
    }));
    const auto first = std::static_pointer_cast<SimplerRamEngine>(samplers[0]->getEngine());
    const auto second = std::static_pointer_cast<SimplerRamEngine>(samplers[1]->getEngine());
    EXPECT_EQ(first->getTextureBuffer(), second->getTextureBuffer());
    EXPECT_EQ(second->loadProgress(), 100) << "decoded for the first already";

    // A new path drops the engine at once: nothing is drawn until it loads.
    frame(100.0, {note(60, 127, 100.0)});
    EXPECT_EQ(shownFrame(), 0);
    set("path", {"none"});
    frame(100.5);
    EXPECT_FALSE(samplers[0]->getEngine());
    EXPECT_EQ(shownFrame(), -1);
}

// The red 1 x 1 movie of a million frames at 1000 fps that the command
// `ffmpeg -f lavfi -i color=c=red:s=2x2:r=1000:d=1000 -vf scale=1:1 -c:v rawvideo
// -pix_fmt rgb24` makes, its frames written directly (the filters take minutes).
std::string millionFrameMovie(const std::string& folder)
{
    const std::string raw = folder + "/red.rgb", made = folder + "/onepx.mov";
    {
        std::ofstream out(raw, std::ios::binary);
        std::string frames(3 * 1000000, '\0');
        for (size_t i = 0; i < frames.size(); i += 3)
            frames[i] = char(254);
        out << frames;
    }
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt rgb24 -s 1x1 -r 1000 -i " +
                                raw + " -c:v copy " + made;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return made;
}

// The heap in use, not the resident size: the allocator keeps for later what
// the file's index took while the movie was opened.
size_t heapInUse()
{
    const auto heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

// Devices with regions of a million and of half a million frames of one file
// keep the frames the cache's bound allows, decoded, at a memory cost that
// follows them and not the regions' length.
TEST_F(SimplerRamPlayTest, RegionsOfAMillionFramesCostWhatTheCacheKeeps)
{
    const std::string path = millionFrameMovie(movies->folder());
    const size_t before = heapInUse();
    const int devices = 6;
    for (int i = 0; i < devices; ++i) {
        add(path);
        set("region", {1, i % 2 ? 500000 : 1000000}, size_t(i));
    }
    auto allLoaded = [&] {
        bool done = true;
        for (size_t i = 0; i < samplers.size(); ++i) {
            frame(0.0, {}, i);
            const auto engine = samplers[i]->getEngine();
            done = done && engine && engine->isReady() && engine->loadProgress() == 100;
        }
        return done;
    };
    ASSERT_TRUE(waitWhileProgressing(allLoaded, [&] {
        std::vector<int64_t> all;
        for (size_t i = 0; i < samplers.size(); ++i)
            for (const int64_t value : loading(i))
                all.push_back(value);
        return all;
    }));
    const auto buffer = std::static_pointer_cast<SimplerRamEngine>(samplers[0]->getEngine())->getTextureBuffer();
    for (const auto& sampler : samplers)
        EXPECT_EQ(std::static_pointer_cast<SimplerRamEngine>(sampler->getEngine())->getTextureBuffer(), buffer);
    EXPECT_EQ(buffer->KeptCount(), SimplerTextureBuffer::frameLimit);
    EXPECT_EQ(buffer->DecodedCount(), SimplerTextureBuffer::frameLimit);
    EXPECT_TRUE(buffer->IsSkipped(int(SimplerTextureBuffer::frameLimit)));
    // One slot per frame of the regions took over 400 MB here; the textures
    // of the kept frames take about 25 MB.
    const size_t now = heapInUse();
    EXPECT_LT(now - std::min(before, now), size_t(100) << 20);

    // Frame 1 of the first device's region, red.
    frame(100.0, {note(60, 127, 100.0)});
    frame(100.001);
    const auto p = pixel(target, 32, 24);
    EXPECT_GT(p.r, 200);
    EXPECT_LT(p.g, 30);
}

// A directory under `folder` is open in this process: a walk of it is under way.
bool walking(const std::string& folder)
{
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(fd.path(), unreadable).string();
        if (target.rfind(folder, 0) == 0)
            return true;
    }
    return false;
}

// A file that is not where the set says is searched for on the media workers:
// frames go on being drawn while the search walks a large folder, and the
// file copied there later is found by a search of its own.
TEST_F(SimplerRamPlayTest, ASearchForAMissingFileNeverStopsTheFrames)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(movies->folder()) / "search";
    for (int d = 0; d < 200; ++d) {
        const fs::path sub = folder / ("d" + std::to_string(d));
        fs::create_directories(sub);
        for (int f = 0; f < 150; ++f)
            std::ofstream(sub / ("f" + std::to_string(f) + ".mov"));
    }
    assetsSearchPath = folder.string();
    add("/stale/folder/late.mp4");
    bool drawnWhileWalking = false;
    ASSERT_TRUE(waitFor([&] {
        frame(0.0);
        drawnWhileWalking = drawnWhileWalking || walking(folder.string());
        return samplers[0]->getAsset() && samplers[0]->getAsset()->isMissing();
    }));
    EXPECT_TRUE(drawnWhileWalking);
    EXPECT_TRUE(waitFor([&] { return console->contains("File at path /stale/folder/late.mp4 does not exist"); }));

    const fs::path late = folder / "d117" / "late.mp4";
    fs::copy_file(movie(MovieCodec::H264, 40, 10), late);
    ASSERT_TRUE(ready());
    EXPECT_EQ(samplers[0]->getAsset()->getPath(), late.string());
}

} // namespace
