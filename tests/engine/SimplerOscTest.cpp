// The video sampler from end to end: an OSC peer plays Live's control surface
// and the sampler's device (a MIDI track whose instrument is "simpler" 2, its
// settings, notes at chosen moments), the core object runs its frames as the
// output view does, and the master picture of the view is read back. The
// movies are generated, frame N showing colour N; the device hears "frames"
// and "state" over UDP.
#include "foundation/Clock.h"
#include "plugins/Simpler.h"
#include "plugins/sampler/SimplerRamEngine.h"
#include "tests/engine/CoreTest.h"
#include "tests/media/PlaybackTest.h"

#include <cmath>

using core_testing::f;
using core_testing::i;
using core_testing::s;
using kestrava::foundation::appTime;
using testing_support::MovieCodec;
using testing_support::OscArg;
using testing_support::ReceivedOsc;

namespace {

constexpr int32_t masterId = 1, firstTrackId = 2, firstSamplerId = 60;

class SimplerOscTest : public core_testing::CoreTest {
protected:
    static void SetUpTestSuite()
    {
        CoreTest::SetUpTestSuite();
        movies = new testing_support::TestMovies;
    }
    static void TearDownTestSuite()
    {
        delete movies;
        movies = nullptr;
    }
    void SetUp() override
    {
        CoreTest::SetUp();
        drawSize = {64, 48};
    }

    static std::string movie(MovieCodec codec) { return playback_testing::testMovie(*movies, codec, 40, 10); }
    static float liveTime() { return float(appTime()); }

    void param(int32_t sampler, const std::string& name, std::vector<OscArg> values)
    {
        values.insert(values.begin(), {s("params"), s(name)});
        device(sampler, values);
    }
    // The master and one MIDI track per path, each playing its file on a
    // sampler (ids 60, 61...) with `settings`, refreshed in.
    void connectWithSamplers(const std::vector<std::string>& paths,
                             const std::vector<std::pair<std::string, std::vector<OscArg>>>& settings)
    {
        startRefresh();
        song({s("master_track"), i(masterId)});
        std::vector<OscArg> tracks;
        for (size_t n = 0; n < paths.size(); ++n)
            tracks.push_back(i(firstTrackId + int32_t(n)));
        tracks.insert(tracks.begin(), s("tracks"));
        song(tracks);
        track(masterId, {s("volume"), f(0.85f)});
        for (size_t n = 0; n < paths.size(); ++n) {
            const int32_t id = firstTrackId + int32_t(n), sampler = firstSamplerId + int32_t(n);
            track(id, {s("type"), i(2)});
            track(id, {s("volume"), f(0.85f)});
            track(id, {s("output_routing_type"), i(1), i(0)});
            toCore("/kestrava/chain", {f(1.0f), f(0.0f), i(id), s("devices"), i(sampler)});
            nativeDevice(sampler, {s("is_active"), i(1)});
            device(sampler, {s("class"), s("simpler")});
            device(sampler, {s("version"), i(2)});
            device(sampler, {s("app"), i(0)});
            device(sampler, {s("role"), s("instrument")});
            param(sampler, "path", {s(paths[n])});
            param(sampler, "region", {i(1), i(40)});
            param(sampler, "length", {f(100.0f)});
            param(sampler, "voices", {i(4)});
            for (const auto& [name, values] : settings)
                param(sampler, name, values);
        }
        finishRefresh();
        for (size_t n = 0; n < paths.size(); ++n)
            ASSERT_TRUE(framesUntil([&] { return lastState(firstSamplerId + int32_t(n)) == 100.0f; }, 20.0));
    }
    void noteAt(float time, int32_t number, int32_t velocity, int32_t sampler = firstSamplerId)
    {
        toCore("/kestrava/device", {f(time), f(0.0f), i(sampler), s("notes"), i(number), i(velocity)});
    }

    // The sampler's replies under `key`, in arrival order.
    std::vector<std::vector<OscArg>> replies(const std::string& key, int32_t sampler = firstSamplerId) const
    {
        std::vector<std::vector<OscArg>> found;
        for (const auto& m : deviceA.messages())
            if (m.address == "/kestrava/response" && m.args.size() >= 3 && m.args[0] == i(sampler) &&
                m.args[1] == s(key))
                found.emplace_back(m.args.begin() + 2, m.args.end());
        return found;
    }
    float lastState(int32_t sampler) const
    {
        const auto states = replies("state", sampler);
        return states.empty() ? -1.0f : states.back()[0].f;
    }

    int shownFrame() const
    {
        const auto p = viewCentre();
        return testing_support::nearestFrame(p.r, p.g, p.b);
    }
    bool showsFrame(int expected) { return framesUntil([&] { return shownFrame() == expected; }, 5.0); }

    static inline testing_support::TestMovies* movies = nullptr;
};

TEST_F(SimplerOscTest, TheDeviceHearsFramesAndRisingStateAgainAfterAResetThenTheClearedPath)
{
    const std::string path = movie(MovieCodec::H264);
    connectWithSamplers({path}, {});
    const auto frames = replies("frames");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], (std::vector<OscArg>{s(path), i(40)}));
    const auto states = replies("state");
    ASSERT_FALSE(states.empty());
    EXPECT_GT(states.front()[0].f, 0.0f) << "no 0 before the first progress";
    for (size_t n = 1; n < states.size(); ++n)
        EXPECT_GT(states[n][0].f, states[n - 1][0].f) << "only changes, and rising";

    song({s("is_playing"), i(0)}); // stopping resets the set's playback
    ASSERT_TRUE(framesUntil([&] { return replies("frames").size() == 2; }));
    EXPECT_EQ(replies("frames").back(), frames[0]);

    param(firstSamplerId, "path", {s("none")});
    ASSERT_TRUE(framesUntil([&] { return replies("frames").size() == 3; }));
    EXPECT_EQ(replies("frames").back(), (std::vector<OscArg>{s("n")}));
    EXPECT_EQ(lastState(firstSamplerId), 0.0f);
}

TEST_F(SimplerOscTest, AHapFileIsReadyAtOnce)
{
    const std::string path = movie(MovieCodec::Hap);
    connectWithSamplers({path}, {});
    EXPECT_EQ(replies("frames").front(), (std::vector<OscArg>{s(path), i(40)}));
    EXPECT_EQ(replies("state").size(), 1u);
}

// Frames of the view while a note plays: the view shows the frame the mode
// computes for the moment drawn, give or take one (the moment of the draw and
// of the read-back differ a little; a player's drift within 0.1 s is left).
struct PlayCase {
    const char* name;
    MovieCodec codec;
    int mode;
    int note;
    double speed;
};

class SimplerPlaysOverOsc : public SimplerOscTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(SimplerPlaysOverOsc, TheMasterShowsTheComputedFrame)
{
    const PlayCase& c = GetParam();
    connectWithSamplers({movie(c.codec)}, {{"playbackMode", {i(c.mode)}}});
    const float start = liveTime() + 0.05f;
    noteAt(start, c.note, 127);
    int near = 0, checked = 0;
    EXPECT_TRUE(framesUntil([&] {
        const double elapsed = appTime() - double(start);
        if (elapsed > 0.5) {
            const int expected = int(std::lround(10.0 * c.speed * elapsed));
            near += std::abs(shownFrame() - expected) <= 1;
            ++checked;
        }
        return elapsed > 3.0;
    }, 6.0));
    EXPECT_GE(near, checked * 9 / 10) << near << " of " << checked;
    EXPECT_TRUE(showsFrame(-1)) << "past the region";
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, SimplerPlaysOverOsc,
                         ::testing::Values(PlayCase{"SingleH264", MovieCodec::H264, 1, 60, 1.0},
                                           PlayCase{"SingleHap", MovieCodec::Hap, 1, 60, 1.0},
                                           PlayCase{"VoiceH264", MovieCodec::H264, 0, 60, 1.0},
                                           PlayCase{"VoiceHap", MovieCodec::Hap, 0, 60, 1.0},
                                           PlayCase{"VoiceOctaveDownH264", MovieCodec::H264, 0, 48, 0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

class SimplerSlicesOverOsc : public SimplerOscTest, public ::testing::WithParamInterface<MovieCodec> {};

// 4 s at 120 BPM count 8 beats: slices of 5 frames. Note 38 holds frame 14
// once its slice has played; note 40 plays the next slice but one.
TEST_P(SimplerSlicesOverOsc, ANoteHoldsTheLastFrameOfItsSlice)
{
    connectWithSamplers({movie(GetParam())}, {{"playbackMode", {i(2)}}, {"slicePlayback", {i(2)}}});
    noteAt(liveTime(), 38, 127);
    EXPECT_TRUE(showsFrame(14));
    noteAt(liveTime(), 40, 127);
    EXPECT_TRUE(showsFrame(24));
    noteAt(liveTime(), 40, 0);
    framesFor(0.3);
    EXPECT_EQ(shownFrame(), 24) << "a held frame does not fade";
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, SimplerSlicesOverOsc, ::testing::Values(MovieCodec::H264, MovieCodec::Hap),
                         [](const auto& info) { return info.param == MovieCodec::H264 ? "H264" : "Hap"; });

TEST_F(SimplerOscTest, TwoSamplersOnOneFileShareOneCache)
{
    const std::string path = movie(MovieCodec::H264);
    connectWithSamplers({path, path}, {});
    const auto state = link().getLiveState();
    auto engineOf = [&](int32_t id) {
        const auto plugin = std::dynamic_pointer_cast<Simpler>(plugins().findPlugin(*state->deviceCache.at(id).get()));
        return plugin ? std::dynamic_pointer_cast<SimplerRamEngine>(plugin->getEngine()) : nullptr;
    };
    const auto first = engineOf(firstSamplerId), second = engineOf(firstSamplerId + 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->getTextureBuffer(), second->getTextureBuffer());
}

} // namespace
