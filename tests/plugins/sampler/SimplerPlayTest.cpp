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

#include <gtest/gtest.h>

#include <map>

using namespace sampler_testing;
using testing_support::MovieCodec;

namespace {

class SimplerPlayTest : public playback_testing::PlaybackTest, public ::testing::WithParamInterface<MovieCodec> {
protected:
    void TearDown() override
    {
        samplers.clear();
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
    // Frames until the sampler's engine has its whole region.
    bool ready(size_t which = 0)
    {
        return waitFor([&] {
            frame(0.0, {}, which);
            const auto engine = samplers[which]->getEngine();
            return engine && engine->isReady() && engine->loadProgress() == 100;
        });
    }
    // Frames at one transport time until the test movie frame `expected`
    // shows (a Hap player needs a few to get there).
    bool shows(int expected, double time)
    {
        return waitFor([&] {
            frame(time);
            return shownFrame() == expected;
        }, 5.0);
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
    SimplerTextureBuffer::memoryLimit = 40 * 32 * 24 * 4;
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

} // namespace
