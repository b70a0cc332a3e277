// Video instruments played from end to end: an OSC peer plays Live's control
// surface and devices (the handshake, a MIDI track whose device announces an
// instrument, its parameters, the transport and notes at chosen beats), the
// core object runs its frames as the output view does, and the view's picture
// and the replies on the device ports are checked.
#include "foundation/Clock.h"
#include "media/AssetCache.h"
#include "plugins/Squares.h"
#include "tests/engine/CoreTest.h"
#include "tests/media/PlaybackTest.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using core_testing::f;
using core_testing::i;
using core_testing::s;
using kestrava::foundation::appTime;
using kestrava::foundation::live::TrackType;
using testing_support::MovieCodec;
using testing_support::OscArg;
using testing_support::ReceivedOsc;
using testing_support::Rgba8;

namespace {

constexpr int32_t masterId = 1, midiId = 2, instrumentId = 60;

class InstrumentOscTest : public core_testing::CoreTest {
protected:
    void TearDown() override
    {
        CoreTest::TearDown();
        assetCache.clear();
    }

    // Live's clock is this process's: no offset to learn.
    static float liveTime() { return float(appTime()); }
    void songAt(float beat, const std::string& property, std::vector<OscArg> values)
    {
        std::vector<OscArg> args{f(liveTime()), f(beat), s(property)};
        args.insert(args.end(), values.begin(), values.end());
        toCore("/kestrava/song", std::move(args));
    }
    void param(const std::string& name, std::vector<OscArg> values)
    {
        values.insert(values.begin(), {s("params"), s(name)});
        device(instrumentId, std::move(values));
    }
    // A note due at `beat` (no device time: it falls due on the song's clock).
    void noteAt(float beat, int32_t number, int32_t velocity)
    {
        toCore("/kestrava/device", {f(beat), i(instrumentId), s("notes"), i(number), i(velocity)});
    }
    float beat() const { return link().getLiveState()->getTransportState().getBeat(); }

    // The master and one MIDI track at 0 dB whose only device is the
    // instrument of `deviceClass`; `sendParams` sends its first parameters.
    void connectWithInstrument(const std::string& deviceClass, int32_t version, const std::function<void()>& sendParams)
    {
        startRefresh();
        songAt(0.0f, "master_track", {i(masterId)});
        songAt(0.0f, "tracks", {i(midiId)});
        songAt(0.0f, "tempo", {f(120.0f), f(liveTime())});
        track(masterId, {s("volume"), f(0.85f)});
        track(midiId, {s("type"), i(int32_t(TrackType::Midi))});
        track(midiId, {s("volume"), f(0.85f)});
        track(midiId, {s("output_routing_type"), i(masterId), i(0)});
        toCore("/kestrava/chain", {f(1.0f), f(0.0f), i(midiId), s("devices"), i(instrumentId)});
        nativeDevice(instrumentId, {s("is_active"), i(1)});
        device(instrumentId, {s("class"), s(deviceClass)});
        device(instrumentId, {s("version"), i(version)});
        device(instrumentId, {s("app"), i(0)});
        device(instrumentId, {s("role"), s("instrument")});
        sendParams();
        finishRefresh();
        ASSERT_TRUE(framesUntil([&] { return plugin() != nullptr; }));
    }
    std::shared_ptr<kestrava::foundation::Plugin> plugin() const
    {
        const auto state = link().getLiveState();
        const auto found = state->deviceCache.find(instrumentId);
        const auto device = found != state->deviceCache.end() ? found->second.get() : nullptr;
        return device ? plugins().findPlugin(*device) : nullptr;
    }
    void play() { songAt(0.0f, "is_playing", {i(1), f(liveTime())}); }
    bool framesUntilBeat(float wanted) { return framesUntil([&] { return beat() >= wanted; }, 10.0); }

    // The view shows the 64 x 32 master in a 32 x 16 band across its middle.
    // A 4 x 2 grid's cell (column, row), row 0 at the top, is 8 x 8 there.
    Rgba8 cell(int column, int row) const { return viewPixel(column * 8 + 4, 24 - row * 8 - 4); }

    static auto stateReply(const std::string& text)
    {
        return [text](const ReceivedOsc& r) {
            return r.address == "/kestrava/response" && r.args.size() == 3 && r.args[0] == i(instrumentId)
                && r.args[1] == s("state") && r.args[2] == s(text);
        };
    }
    size_t stateReplies(const std::string& text) const
    {
        size_t n = 0;
        for (const auto& m : deviceA.received())
            n += stateReply(text)(m) ? 1 : 0;
        return n;
    }
};

// A chord at beat 2 on a 4 x 2 grid from note 60, released at beat 4 over 2
// beats: its three cells light in white, the others stay black, and the
// cells fade linearly to black by beat 6 as the frames' beats say.
TEST_F(InstrumentOscTest, SquaresLightTheCellsOfAChordAndFadeAsTheReleaseSays)
{
    drawSize = {64, 32};
    connectWithInstrument("squares", 2, [&] {
        param("rows", {i(2)});
        param("columns", {i(4)});
        param("noteoffset", {i(60)});
        param("opacityEnabled", {i(1)});
        param("attack", {f(0.0f)});
        param("release", {f(2.0f)});
    });
    play();
    for (int32_t n : {60, 62, 67})
        noteAt(2.0f, n, 127);
    for (int32_t n : {60, 62, 67})
        noteAt(4.0f, n, 0);

    const Rgba8 white{255, 255, 255, 255}, black{0, 0, 0, 0};
    ASSERT_TRUE(framesUntilBeat(2.2f));
    const std::vector<std::pair<int, int>> lit{{0, 0}, {2, 0}, {3, 1}};
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column) {
            const bool on = std::find(lit.begin(), lit.end(), std::make_pair(column, row)) != lit.end();
            EXPECT_PRED2(near, cell(column, row), on ? white : black) << "cell " << column << "," << row;
        }

    // Each frame's level is 1 - (beat - 4) / 2 at the beat it drew, which lies
    // between the beats just before and just after the frame.
    ASSERT_TRUE(framesUntilBeat(4.0f));
    const auto level = [](float b) { return std::clamp(1.0f - (b - 4.0f) / 2.0f, 0.0f, 1.0f); };
    int sampled = 0;
    ASSERT_TRUE(framesUntil([&] {
        const float before = beat();
        frame();
        const float after = beat();
        for (const auto& [column, row] : lit) {
            const Rgba8 p = cell(column, row);
            const float shown = p.r / 255.0f;
            EXPECT_TRUE(shown >= level(after) - 0.01f && shown <= level(before) + 0.01f)
                << shown << " between beats " << before << " and " << after << ", cell " << column << "," << row;
            EXPECT_EQ(p.r, p.b);
        }
        ++sampled;
        return after > 6.1f;
    }, 10.0));
    EXPECT_GT(sampled, 20);
    frame();
    for (const auto& [column, row] : lit)
        EXPECT_PRED2(near, cell(column, row), black);
    EXPECT_EQ(std::static_pointer_cast<Squares>(plugin())->soundingSquares(), 0u);
}

// Stopping the transport resets every plugin: held squares go at once.
TEST_F(InstrumentOscTest, StoppingTheTransportClearsHeldSquares)
{
    drawSize = {64, 32};
    connectWithInstrument("squares", 2, [&] { param("columns", {i(4)}); param("rows", {i(2)}); });
    play();
    noteAt(1.0f, 61, 127);
    ASSERT_TRUE(framesUntilBeat(1.2f));
    EXPECT_PRED2(near, cell(1, 0), (Rgba8{255, 255, 255, 255}));
    songAt(2.0f, "is_playing", {i(0)});
    ASSERT_TRUE(framesUntil([&] { return !link().getLiveState()->playing; }));
    frame();
    EXPECT_PRED2(near, cell(1, 0), (Rgba8{0, 0, 0, 0}));
}

class SimplerHapOscTest : public InstrumentOscTest {
protected:
    static void SetUpTestSuite()
    {
        InstrumentOscTest::SetUpTestSuite();
        movies = new testing_support::TestMovies;
    }
    static void TearDownTestSuite()
    {
        delete movies;
        movies = nullptr;
    }
    static std::string movie(MovieCodec codec) { return playback_testing::testMovie(*movies, codec, 60); }
    // The test movie frame at the centre of the view; -1 for a dark one.
    int shownFrame() const
    {
        const auto p = viewCentre();
        return p.r + p.g + p.b < 30 ? -1 : testing_support::nearestFrame(p.r, p.g, p.b);
    }

    static inline testing_support::TestMovies* movies = nullptr;
};

// A Hap movie loads ("Loading done"), a note at beat 2 plays it from its
// start at the movie's speed; an H.264 movie is refused with "Video is not a
// HAP file" while the Hap one plays on; "none" unloads it once.
TEST_F(SimplerHapOscTest, PlaysAHapMovieFromANoteRefusesH264AndUnloads)
{
    drawSize = {64, 32};
    connectWithInstrument("simplerHap", 1, [&] {
        param("playbackMode", {i(1)});
        param("range", {f(0.0f), f(100.0f)});
        param("path", {s(movie(MovieCodec::Hap))});
    });
    ASSERT_TRUE(framesUntil([&] { return deviceA.waitFor(stateReply("Loading done"), 0.0).has_value(); }, 20.0));
    EXPECT_TRUE(deviceB.waitFor(stateReply("Loading done"), arrival).has_value());

    play();
    noteAt(2.0f, 60, 127);
    ASSERT_TRUE(framesUntilBeat(2.0f));
    // Frame n of the 10 fps movie from n / 10 s after the note (beat 2 is 1 s
    // after the start at 120 BPM): nine frames in ten within one of it.
    const double noteTime = double(link().getLiveState()->timeFromBeat(2.0f));
    int nearby = 0, checked = 0;
    EXPECT_TRUE(framesUntil([&] {
        const double elapsed = appTime() - noteTime;
        if (elapsed > 0.3) {
            const int expected = int(elapsed * 10.0);
            nearby += std::abs(shownFrame() - expected) <= 1 ? 1 : 0;
            ++checked;
        }
        return elapsed > 1.8;
    }, 5.0));
    EXPECT_GE(nearby, checked * 9 / 10) << nearby << " of " << checked;

    param("path", {s(movie(MovieCodec::H264))});
    ASSERT_TRUE(framesUntil([&] { return deviceA.waitFor(stateReply("Video is not a HAP file"), 0.0).has_value(); },
                            20.0));
    EXPECT_GT(shownFrame(), 15) << "the Hap movie plays on";

    param("path", {s("none")});
    ASSERT_TRUE(framesUntil([&] { return deviceA.waitFor(stateReply("\" \""), 0.0).has_value(); }));
    frame();
    EXPECT_EQ(shownFrame(), -1);
    param("path", {s("none")});
    framesFor(0.3);
    EXPECT_EQ(stateReplies("\" \""), 1u) << "nothing more to unload";
    EXPECT_EQ(stateReplies("Loading done"), 1u);
}

} // namespace
