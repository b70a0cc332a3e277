// Video effects from end to end: an OSC peer plays Live (the handshake, an
// audio track playing a test movie, then Max for Live devices put on the
// track's chain with their parameters), the core object runs its frames as the
// output view does, and the view shows the movie mirrored and moved. Every
// test movie frame has its own colour and a white marker in its top-left
// corner, so the marker shows where the picture went.
#include "tests/engine/MovieOscTest.h"

using core_testing::f;
using core_testing::i;
using core_testing::s;
using kestrava::foundation::live::TrackType;
using testing_support::MovieCodec;
using testing_support::OscArg;

namespace {

constexpr int32_t masterId = 1, audioId = 2, mirrorId = 60, transformId = 61;

class EffectsOscTest : public core_testing::MovieOscTest {
protected:
    // A video effect device as a Max for Live device announces itself.
    void effectDevice(int32_t id, const std::string& deviceClass, int32_t version)
    {
        object("device", id, "class", {s(deviceClass)});
        object("device", id, "version", {i(version)});
        object("device", id, "app", {i(0)});
        object("device", id, "role", {s("audio_effect")});
        object("native_device", id, "is_active", {i(1)});
    }
    void param(int32_t id, const std::string& name, OscArg value) { object("device", id, "params", {s(name), value}); }
    void chainDevices(std::vector<OscArg> ids) { object("chain", audioId, "devices", std::move(ids)); }

    // The master and one audio track at 0 dB whose session clip plays a test
    // movie; the transport stops at beat 5.1 (2.55 s at 120 BPM), so the view
    // holds frame 25.
    void connectWithStoppedMovie()
    {
        startRefresh();
        songAt(0.0f, "master_track", {i(masterId)});
        songAt(0.0f, "tracks", {i(audioId)});
        songAt(0.0f, "tempo", {f(120.0f), f(liveTime())});
        object("track", masterId, "volume", {f(0.85f)});
        object("track", audioId, "type", {i(int32_t(TrackType::Audio))});
        object("track", audioId, "volume", {f(0.85f)});
        object("track", audioId, "output_routing_type", {i(masterId), i(0)});
        object("clip_slot", 100, "clip", {i(300)});
        object("clip", 300, "file_path", {s(playback_testing::testMovie(*movies, MovieCodec::H264, 60))});
        object("clip", 300, "start_time", {f(0.0f)});
        object("track", audioId, "clip_slots", {i(100)});
        object("track", audioId, "playing_slot_index", {i(0)});
        object("clip", 300, "playing_mode", {i(2)});
        finishRefresh();
        songAt(0.0f, "is_playing", {i(1), f(liveTime())});
        ASSERT_TRUE(framesUntil([&] { return showing(20, 14) >= 0; }, 10.0));
        songAt(5.1f, "is_playing", {i(0)});
        ASSERT_TRUE(framesUntil([&] { return showing(20, 14) == 25; }, 10.0));
    }

    // The movie frame shown at a view pixel (-1: none); -2 for the white marker.
    int showing(int x, int y) const
    {
        const auto p = viewPixel(x, y);
        if (p.r > 235 && p.g > 235 && p.b > 235)
            return -2;
        return testing_support::nearestFrame(p.r, p.g, p.b);
    }
    // Frames run until, of the view columns 1, 13, 17 and 30 along the band's
    // top, the marker shows in exactly the one given, the movie in the rest.
    bool markerAt(int column)
    {
        return framesUntil([&] {
            for (int x : {1, 13, 17, 30})
                if (showing(x, 26) != (x == column ? -2 : 25))
                    return false;
            return showing(column, 14) == 25; // below the marker, the movie
        });
    }
};

TEST_F(EffectsOscTest, LiveDevicesMirrorAndMoveTheTracksMovieOnTheMaster)
{
    connectWithStoppedMovie();
    ASSERT_TRUE(markerAt(1)) << "the movie as it is: the marker top left";

    effectDevice(mirrorId, "mirror", 2);
    param(mirrorId, "flipX", i(1));
    chainDevices({i(mirrorId)});
    EXPECT_TRUE(markerAt(30)) << "flipped: top right";

    // After the mirror in the chain: moved right by half the frame, the part
    // pushed out coming back on the left.
    effectDevice(transformId, "transform", 3);
    param(transformId, "positionx", f(0.5f));
    param(transformId, "wrapA", i(1));
    chainDevices({i(mirrorId), i(transformId)});
    EXPECT_TRUE(markerAt(13)) << "flipped, then moved: top middle";

    param(mirrorId, "flipX", i(0));
    EXPECT_TRUE(markerAt(17)) << "only moved: from the top left to the right of the middle";

    chainDevices({});
    EXPECT_TRUE(markerAt(1)) << "no devices: the movie as it is again";
}

} // namespace
