#include "media/AvfSessionViewPlayer.h"
#include "media/TrackPlayer.h"
#include "tests/media/PlaybackTest.h"

#include <cmath>
#include <thread>

using namespace playback_testing;
using testing_support::MovieCodec;

namespace {

class SessionPlaybackTest : public PlaybackTest {
protected:
    // One frame: the player follows the transport, then the picture is read.
    int frame(TrackPlayer& player, const std::shared_ptr<Track>& t, float beat, bool playing, float tempo = 120.0f)
    {
        player.update(t, TransportState(beat, tempo, now->load(), playing), 0.0f);
        return frameShown(player.texture());
    }
    // Frames at a standing clock until `frames` shows `expected`.
    bool showsFrame(TrackPlayer& player, const std::shared_ptr<Track>& t, float beat, bool playing, int expected,
                    float tempo = 120.0f)
    {
        return waitFor([&] { return frame(player, t, beat, playing, tempo) == expected; });
    }
    // Moves the clock and the beat together (at `tempo`), one frame each `step` seconds.
    void play(TrackPlayer& player, const std::shared_ptr<Track>& t, float& beat, double seconds, float tempo = 120.0f,
              double step = 1.0 / 30.0)
    {
        for (double done = 0.0; done < seconds - 1e-9; done += step) {
            now->store(now->load() + step);
            beat += float(step * tempo / 60.0);
            frame(player, t, beat, true, tempo);
        }
    }
    static std::shared_ptr<Clip> playingClip(int64_t id, const std::string& path)
    {
        auto c = clip(id, path);
        c->playingMode = ClipPlayingMode::Playing;
        return c;
    }
    static AvfPlayer& platformPlayerOf(PlayerBase& player)
    {
        return dynamic_cast<AvfSessionViewPlayer&>(player).platformPlayer();
    }
};

struct CodecCase {
    const char* name;
    MovieCodec codec;
};

class StoppedAtABeat : public SessionPlaybackTest, public ::testing::WithParamInterface<CodecCase> {};

// 120 BPM, beat 5.1: 2.55 s into a clip launched at beat 0; at 10 fps, frame 25.
TEST_P(StoppedAtABeat, ShowsTheFrameOfThatTime)
{
    TrackPlayer player(clock());
    const auto t = track({playingClip(1, movie(GetParam().codec))});
    ASSERT_TRUE(waitFor([&] { return frame(player, t, 0.0f, true) == 0; }));
    ASSERT_TRUE(showsFrame(player, t, 5.1f, false, 25));
    EXPECT_EQ(platformPlayerOf(player.getCurrentPlayer()).rate(), 0.0f);
    EXPECT_TRUE(player.isActive());
}

INSTANTIATE_TEST_SUITE_P(Session, StoppedAtABeat,
                         ::testing::Values(CodecCase{"H264", MovieCodec::H264}, CodecCase{"Hap", MovieCodec::Hap},
                                           CodecCase{"HapQ", MovieCodec::HapQ}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PlayingCase {
    const char* name;
    MovieCodec codec;
    float tempo;
};

class PlayingAtATempo : public SessionPlaybackTest, public ::testing::WithParamInterface<PlayingCase> {};

// An unwarped clip plays at its own speed: 1.3 s after the launch, frame 13.
TEST_P(PlayingAtATempo, FollowsLivesBeat)
{
    const PlayingCase& c = GetParam();
    TrackPlayer player(clock());
    const auto t = track({playingClip(1, movie(c.codec))});
    ASSERT_TRUE(waitFor([&] { return frame(player, t, 0.0f, true, c.tempo) == 0; }));
    float beat = 0.0f;
    play(player, t, beat, 1.3, c.tempo, 0.1);
    EXPECT_TRUE(showsFrame(player, t, beat, true, 13, c.tempo));
}

INSTANTIATE_TEST_SUITE_P(Session, PlayingAtATempo,
                         ::testing::Values(PlayingCase{"H264At120", MovieCodec::H264, 120.0f},
                                           PlayingCase{"H264At60", MovieCodec::H264, 60.0f},
                                           PlayingCase{"HapAt90", MovieCodec::Hap, 90.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LoopCase {
    const char* name;
    MovieCodec codec;
    bool warped;
};

class LoopingClip : public SessionPlaybackTest, public ::testing::WithParamInterface<LoopCase> {};

// A 2 s movie looped (warped over 4 beats, or unwarped with its loop in
// seconds): about 6.57 s (beat 13.13) after the launch, 3 loops in and long
// past the movie's end, it shows 0.57 s into the movie.
TEST_P(LoopingClip, AfterSeveralLoopsShowsItsPlaceInTheLoop)
{
    const LoopCase& l = GetParam();
    auto c = playingClip(1, movie(l.codec, 20));
    if (l.warped) {
        c->setWarping(true);
        c->setWarpMarkers(WarpMarkers({0.0f, 0.0f, 2.0f, 4.0f}));
    }
    c->looping = true;
    c->setLoopStart(0.0f);
    c->setLoopEnd(l.warped ? 4.0f : 2.0f);
    TrackPlayer player(clock());
    const auto t = track({c});
    ASSERT_TRUE(waitFor([&] { return frame(player, t, 0.0f, true) == 0; }));
    if (l.codec == MovieCodec::H264) {
        auto& session = dynamic_cast<AvfSessionViewPlayer&>(player.getCurrentPlayer());
        EXPECT_EQ(session.getComposition()->composition()->segments().size(), 1001u);
    }

    float beat = 0.0f;
    play(player, t, beat, 6.55);
    EXPECT_TRUE(showsFrame(player, t, beat, true, 5));
}

INSTANTIATE_TEST_SUITE_P(Session, LoopingClip,
                         ::testing::Values(LoopCase{"WarpedH264", MovieCodec::H264, true},
                                           LoopCase{"UnwarpedH264", MovieCodec::H264, false},
                                           LoopCase{"UnwarpedHap", MovieCodec::Hap, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CompositionCase {
    const char* name;
    bool looping;
    float start, loopStart, loopEnd; // seconds of a 4 s movie
    size_t segments;
    double duration;
};

class SessionComposition : public SessionPlaybackTest, public ::testing::WithParamInterface<CompositionCase> {};

TEST_P(SessionComposition, IsLaidOutFromTheStartMarker)
{
    const CompositionCase& c = GetParam();
    const auto asset = std::dynamic_pointer_cast<AvfVideoAsset>(
        assetCache.get(makeContentKey(movie(MovieCodec::H264), c.start, c.looping, c.loopStart, c.loopEnd)));
    ASSERT_TRUE(asset);
    ASSERT_TRUE(waitFor([&] { return asset->isLoaded(); }));
    const AvfSessionViewComposition composition(asset);
    size_t sources = 0;
    for (const auto& s : composition.composition()->segments())
        sources += s.source ? 1 : 0;
    EXPECT_EQ(sources, c.segments);
    EXPECT_NEAR(composition.composition()->duration().seconds(), c.duration, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Session, SessionComposition,
    ::testing::Values(CompositionCase{"ToTheEnd", false, 1.0f, 0.0f, 0.0f, 1, 3.0},
                      CompositionCase{"LoopFromTheStart", true, 1.0f, 1.0f, 2.0f, 1001, 1001.0},
                      CompositionCase{"IntroThenLoop", true, 0.5f, 1.0f, 2.0f, 1001, 1.5 + 1000.0},
                      // Each repetition leaves a 1 s gap where the loop runs past the movie.
                      CompositionCase{"LoopPastTheEnd", true, 3.0f, 3.0f, 5.0f, 1001, 2000.0 + 1.0},
                      CompositionCase{"EmptyLoop", true, 1.0f, 2.0f, 2.0f, 1, 1.0},
                      CompositionCase{"ReversedLoop", true, 0.0f, 3.0f, 1.0f, 1, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

struct LaunchCase {
    const char* name;
    bool triggeredFirst;
    MovieCodec second;
    bool image;
};

class Launch : public SessionPlaybackTest, public ::testing::WithParamInterface<LaunchCase> {};

// Clip A plays from beat 0; B is launched at beat 4. Every frame from A's
// first picture on shows a picture: A's until B is prerolled, then B's.
TEST_P(Launch, NeverShowsABlankFrame)
{
    const LaunchCase& c = GetParam();
    auto a = playingClip(1, movie(MovieCodec::H264));
    auto b = clip(2, c.image ? movies->image("still.png") : movie(c.second, 60));
    b->startTime = 4.0f;
    TrackPlayer player(clock());
    const auto t = track({a, b});
    ASSERT_TRUE(waitFor([&] { return frame(player, t, 0.0f, true) == 0; }));
    float beat = 0.0f;
    play(player, t, beat, 1.5);
    if (c.triggeredFirst) {
        b->playingMode = ClipPlayingMode::Triggered;
        for (int i = 0; i < 15; ++i) {
            now->store(now->load() + 1.0 / 30.0);
            beat += 1.0f / 15.0f;
            ASSERT_NE(frame(player, t, beat, true), -1) << "blank at beat " << beat;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A busy machine may take longer to preroll: frames go on meanwhile.
        ASSERT_TRUE(waitFor([&] {
            EXPECT_NE(frame(player, t, beat, true), -1) << "blank while B prerolls";
            return player.getNextClip() == b && player.getNextPlayer().isPrepared();
        }));
    }
    a->playingMode = ClipPlayingMode::Stopped;
    b->playingMode = ClipPlayingMode::Playing;
    beat = 4.0f;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int shown = -1;
    while (player.getCurrentClip() != b || shown > 2) {
        shown = frame(player, t, beat, true);
        ASSERT_NE(shown, -1) << "blank during the switch";
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(shown, 0) << "B from its start";
}

INSTANTIATE_TEST_SUITE_P(Session, Launch,
                         ::testing::Values(LaunchCase{"Triggered", true, MovieCodec::H264, false},
                                           LaunchCase{"StraightToPlaying", false, MovieCodec::H264, false},
                                           LaunchCase{"HapTriggered", true, MovieCodec::Hap, false},
                                           LaunchCase{"ImageTriggered", true, MovieCodec::H264, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionPlaybackTest, AnImageClipShowsItsPicture)
{
    const auto still = playingClip(1, movies->image("picture.jpg"));
    TrackPlayer player(clock());
    const auto t = track({still});
    ASSERT_TRUE(waitFor([&] { return frame(player, t, 0.0f, true) == 0; }));
    EXPECT_TRUE(dynamic_cast<ImagePlayer*>(&player.getCurrentPlayer()));
    EXPECT_TRUE(player.isActive());

    // A movie after the image takes a movie player again.
    auto next = clip(2, movie(MovieCodec::H264));
    next->playingMode = ClipPlayingMode::Triggered;
    t->clipSlots.push_back(track({next})->clipSlots[0]);
    ASSERT_TRUE(waitFor([&] {
        frame(player, t, 0.0f, true);
        return player.getNextPlayer().isPrepared();
    }));
    EXPECT_TRUE(dynamic_cast<AvfSessionViewPlayer*>(&player.getNextPlayer()));
}

TEST_F(SessionPlaybackTest, TriggeredAloneIsPrerolledButNotShown)
{
    auto c = clip(1, movie(MovieCodec::H264));
    c->playingMode = ClipPlayingMode::Triggered;
    TrackPlayer player(clock());
    const auto t = track({c});
    ASSERT_TRUE(waitFor([&] {
        frame(player, t, 0.0f, true);
        return player.getNextPlayer().isPrepared();
    }));
    EXPECT_EQ(player.getNextClip(), c);
    EXPECT_FALSE(player.texture());
}

TEST_F(SessionPlaybackTest, StoppingOrTheStopButtonEmptiesTheTrack)
{
    auto c = playingClip(1, movie(MovieCodec::H264));
    TrackPlayer player(clock());
    const auto t = track({c});
    ASSERT_TRUE(waitFor([&] { return frame(player, t, 0.0f, true) == 0; }));

    t->playingSlotIndex = -2; // the track's stop button
    player.update(t, TransportState(0.0f, 120.0f, now->load(), true), 0.0f);
    EXPECT_FALSE(player.isActive());

    c->playingMode = ClipPlayingMode::Stopped;
    EXPECT_EQ(frame(player, t, 0.0f, false), -1);
    EXPECT_FALSE(player.getCurrentClip());
    EXPECT_FALSE(player.getCurrentPlayer().asset()) << "the player lets go of the media too";
}

struct StopCase {
    const char* name;
    ClipPlayingMode leftAs; // what Live last reported of the stopped clip
    bool soundFirst;        // the sound clip's slot before the image's
};

class StoppedImage : public SessionPlaybackTest, public ::testing::WithParamInterface<StopCase> {};

// An image clip plays; Live stops it (the track plays no slot); then a sound
// clip is launched on the track, whose file has no picture. The stopped image
// is no longer the track's clip: it must not show again, whatever Live left
// reported of it and wherever the slots lie.
TEST_P(StoppedImage, StaysAwayWhenAClipWithoutPictureIsLaunched)
{
    const StopCase& c = GetParam();
    auto image = playingClip(1, movies->image("stopped.png"));
    auto sound = clip(2, movies->audioOnly("launched.wav"));
    const auto t = c.soundFirst ? track({sound, image}) : track({image, sound});
    const int imageSlot = c.soundFirst ? 1 : 0;
    TrackPlayer player(clock());
    t->playingSlotIndex = imageSlot;
    ASSERT_TRUE(showsFrame(player, t, 0.0f, true, 0));

    t->playingSlotIndex = -1;
    image->playingMode = c.leftAs;
    EXPECT_EQ(frame(player, t, 1.0f, true), -1) << "stopped";

    sound->playingMode = ClipPlayingMode::Triggered;
    EXPECT_EQ(frame(player, t, 2.0f, true), -1);
    sound->playingMode = ClipPlayingMode::Playing;
    t->playingSlotIndex = 1 - imageSlot;
    ASSERT_TRUE(waitFor([&] {
        EXPECT_EQ(frame(player, t, 4.0f, true), -1) << "the stopped image came back";
        return console->contains("Loading video failed: no video track available");
    }));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(frame(player, t, 4.0f, true), -1) << "the stopped image came back";
}

INSTANTIATE_TEST_SUITE_P(Session, StoppedImage,
                         ::testing::Values(StopCase{"ReportedStopped", ClipPlayingMode::Stopped, false},
                                           StopCase{"LeftPlaying", ClipPlayingMode::Playing, false},
                                           StopCase{"LeftPlayingInALaterSlot", ClipPlayingMode::Playing, true},
                                           StopCase{"LeftTriggeredInALaterSlot", ClipPlayingMode::Triggered, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionPlaybackTest, ANewFileForThePlayingClipIsLoadedAndSwappedIn)
{
    auto c = playingClip(1, movie(MovieCodec::H264));
    TrackPlayer player(clock());
    const auto t = track({c});
    ASSERT_TRUE(waitFor([&] { return frame(player, t, 0.0f, true) == 0; }));
    const auto before = player.getCurrentPlayer().asset();
    c->filePath = movie(MovieCodec::Hap);
    ASSERT_TRUE(waitFor([&] { return frame(player, t, 0.0f, true) == 0 && player.getCurrentPlayer().asset() != before; }));
    EXPECT_EQ(player.getCurrentClip(), c);
}

TEST_F(SessionPlaybackTest, SlotsWithEqualKeysShareOneAsset)
{
    const std::string path = movie(MovieCodec::H264);
    TrackPlayer player(clock());
    const auto t = track({clip(1, path), clip(2, path), clip(3, movie(MovieCodec::Hap))});
    player.update(t, TransportState(), 0.0f);
    EXPECT_EQ(player.assetCount(), 2u);
}

// Tempos, start times and loops come from the peer: none of them may make a
// NaN seek or stop the frame.
TEST_F(SessionPlaybackTest, ValuesThatAreNoNumberNeverMoveThePlayer)
{
    auto c = playingClip(1, movie(MovieCodec::H264, 20));
    c->setWarping(true);
    c->setWarpMarkers(WarpMarkers({0.0f, 0.0f, 2.0f, 4.0f}));
    c->looping = true;
    c->setLoopStart(2.0f);
    c->setLoopEnd(2.0f); // an empty loop
    TrackPlayer player(clock());
    const auto t = track({c});
    ASSERT_TRUE(waitFor([&] { return frame(player, t, 0.0f, true) != -1; }));
    auto& platform = platformPlayerOf(player.getCurrentPlayer());
    const struct {
        float beat, tempo, startTime;
        bool playing;
    } cases[] = {{9.0f, 120.0f, 0.0f, true},   {1.0f, 0.0f, 0.0f, true},     {1.0f, NAN, 0.0f, true},
                 {1.0f, INFINITY, 0.0f, true}, {NAN, 120.0f, 0.0f, true},    {1.0f, 120.0f, NAN, true},
                 {1.0f, 0.0f, 0.0f, false},    {1.0f, -120.0f, 0.0f, false}, {1.0f, 120.0f, NAN, false}};
    for (const auto& v : cases) {
        c->startTime = v.startTime;
        for (int i = 0; i < 3; ++i) {
            now->store(now->load() + 0.1);
            player.update(t, TransportState(v.beat, v.tempo, now->load(), v.playing), 0.0f);
            player.texture();
        }
        const auto at = platform.currentTime();
        EXPECT_TRUE(at.valid && std::isfinite(at.seconds())) << v.beat << " " << v.tempo << " " << v.startTime;
        EXPECT_TRUE(std::isfinite(platform.rate()));
    }
}

// Live reports the playing clip triggered again, then playing from beat 8:
// the same player keeps it, with no reload, and follows the new start.
TEST_F(SessionPlaybackTest, RelaunchingTheCurrentClipNeitherReloadsNorSwaps)
{
    auto c = playingClip(1, movie(MovieCodec::H264));
    TrackPlayer player(clock());
    const auto t = track({c});
    ASSERT_TRUE(waitFor([&] { return frame(player, t, 0.0f, true) == 0; }));
    PlayerBase* current = &player.getCurrentPlayer();
    const auto asset = current->asset();

    c->playingMode = ClipPlayingMode::Triggered;
    EXPECT_NE(frame(player, t, 7.5f, true), -1) << "still shown while relaunched";
    EXPECT_EQ(player.getCurrentClip(), c);
    EXPECT_FALSE(player.getNextClip());

    c->playingMode = ClipPlayingMode::Playing;
    c->startTime = 8.0f;
    EXPECT_TRUE(showsFrame(player, t, 9.0f, false, 5));
    EXPECT_EQ(&player.getCurrentPlayer(), current);
    EXPECT_EQ(current->asset(), asset);
}

// A movie clip prerolled in the next player; an image clip, new to the track,
// is triggered in its place (the player becomes an image player while the
// image still loads) and then the movie again: the movie is loaded anew
// instead of being taken for already there.
TEST_F(SessionPlaybackTest, AClipIsLoadedAgainAfterItsPlayerWasReplaced)
{
    auto x = clip(1, movie(MovieCodec::H264));
    x->playingMode = ClipPlayingMode::Triggered;
    TrackPlayer player(clock());
    const auto t = track({x});
    ASSERT_TRUE(waitFor([&] {
        frame(player, t, 0.0f, true);
        return player.getNextPlayer().isPrepared();
    }));

    auto y = clip(2, movies->image("late.png"));
    y->playingMode = ClipPlayingMode::Triggered;
    x->playingMode = ClipPlayingMode::Stopped;
    t->clipSlots.push_back(track({y})->clipSlots[0]);
    frame(player, t, 0.0f, true);
    ASSERT_TRUE(dynamic_cast<ImagePlayer*>(&player.getNextPlayer()));

    y->playingMode = ClipPlayingMode::Stopped;
    x->playingMode = ClipPlayingMode::Triggered;
    EXPECT_TRUE(waitFor([&] {
        frame(player, t, 0.0f, true);
        return player.getNextClip() == x && player.getNextPlayer().isPrepared();
    }));
    x->playingMode = ClipPlayingMode::Playing;
    EXPECT_TRUE(showsFrame(player, t, 0.0f, true, 0));
}

} // namespace
