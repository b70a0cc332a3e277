// The eight routes, each message queued as the socket hands it over and
// applied in one frame; the model is read back.
#include "tests/foundation/LinkTestSupport.h"

#include "foundation/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace kestrava::foundation;
using live::LiveState;

namespace {

using Args = std::vector<juce::OSCArgument>;

juce::OSCArgument str(const char* text) { return juce::OSCArgument(juce::String(text)); }
juce::OSCArgument in(int v) { return juce::OSCArgument(juce::int32(v)); }
juce::OSCArgument fl(float v) { return juce::OSCArgument(v); }

// Builds from an address pattern, which lets AddressesMatchWhole send an address containing a
// wildcard.
juce::OSCMessage message(const juce::String& address, const Args& args)
{
    juce::OSCMessage m{juce::OSCAddressPattern(address)};
    for (const auto& a : args)
        m.addArgument(a);
    return m;
}

// The beat that object() and song() stamp on their messages. Checks on stoppedBeat and
// playingModeBeat expect it, and the tempo test counts elapsed beats up to it, so changing it
// changes that test's worked numbers.
constexpr float messageBeat = 8.0f;

// [time, beat, id, property, values...] as the control surface sends objects.
juce::OSCMessage object(const char* route, int id, const char* property, Args values = {})
{
    // The time is fixed at 1 and the id sits in third place. Tests that need another time, another
    // beat or a malformed head build their message by hand.
    Args args{fl(1.0f), fl(messageBeat), in(id), str(property)};
    args.insert(args.end(), values.begin(), values.end());
    return message(juce::String("/kestrava/") + route, args);
}

// Song messages carry no id, so the property moves up to third place, directly after time and
// beat.
juce::OSCMessage song(const char* property, Args values = {})
{
    Args args{fl(1.0f), fl(messageBeat), str(property)};
    args.insert(args.end(), values.begin(), values.end());
    return message("/kestrava/song", args);
}

// Control surface commands have neither time nor beat: the command name is the first argument.
juce::OSCMessage surfaceCommand(Args args) { return message("/kestrava/controlsurface", args); }

// LinkTest builds a new engine for each test, but within one test the state carries over from
// message to message.
class OscRoutes : public linktest::LinkTest {};

} // namespace

TEST_F(OscRoutes, SongPropertiesLandInTheState)
{
    struct Case {
        const char* name;
        juce::OSCMessage message;
        std::function<void(const LiveState&)> check;
    };
    const Case cases[] = {
        {"tracks end at id 0", song("tracks", {in(12), in(0), in(13)}),
         [](const LiveState& s) {
             // Id 0 ends the list. Track 13 comes after it, so it must be missing from the cache
             // too, not just from the track list.
             ASSERT_EQ(s.tracks.size(), 1u);
             EXPECT_EQ(s.tracks[0]->id, 12);
             EXPECT_EQ(s.tracksCache.count(13), 0u);
         }},
        {"return tracks", song("return_tracks", {in(20), in(21)}),
         [](const LiveState& s) {
             ASSERT_EQ(s.returnTracks.size(), 2u);
             EXPECT_EQ(s.returnTracks[1]->type, live::TrackType::Return);
         }},
        {"master track", song("master_track", {in(30)}),
         [](const LiveState& s) {
             ASSERT_NE(s.masterTrack, nullptr);
             EXPECT_EQ(s.masterTrack->type, live::TrackType::Master);
         }},
        {"signature", song("signature", {in(7), in(8)}),
         [](const LiveState& s) {
             EXPECT_EQ(s.signatureNumerator, 7);
             EXPECT_EQ(s.signatureDenominator, 8);
         }},
        {"quantization", song("clip_trigger_quantization", {str("q_half")}),
         [](const LiveState& s) { EXPECT_EQ(s.clipTriggerQuantization, 2.0f); }},
        {"time0 as int", song("time0", {in(5)}),
         [](const LiveState& s) {
             // An int is accepted where the next time0 case sends a float. The message also moves
             // stoppedBeat to the beat in its head.
             EXPECT_EQ(s.appTimeAtBeat0, 5.0f);
             EXPECT_EQ(s.stoppedBeat, messageBeat);
         }},
        {"time0 as float", song("time0", {fl(5.5f)}), [](const LiveState& s) { EXPECT_EQ(s.appTimeAtBeat0, 5.5f); }},
        {"loop", song("loop", {in(1), fl(3.0f)}),
         [](const LiveState& s) {
             EXPECT_TRUE(s.loop);
             EXPECT_EQ(s.appTimeAtBeat0, 3.0f);
         }},
        {"playing", song("is_playing", {in(1), fl(4.0f)}),
         [](const LiveState& s) {
             EXPECT_TRUE(s.playing);
             EXPECT_EQ(s.appTimeAtBeat0, 4.0f);
         }},
        {"tempo", song("tempo", {fl(90.0f), fl(6.0f)}),
         [](const LiveState& s) {
             // Three numbers go to three places: the first value is the tempo, the second becomes
             // appTimeAtBeat0, and tempoChangeTime comes from the time in the message head, which
             // song() sets to 1.
             EXPECT_EQ(s.currentTempo, 90.0f);
             EXPECT_EQ(s.tempoChangeTime, 1.0f);
             EXPECT_EQ(s.appTimeAtBeat0, 6.0f);
         }},
        {"tempo 0 refused", song("tempo", {fl(0.0f), fl(6.0f)}), [](const LiveState& s) { EXPECT_EQ(s.currentTempo, 120.0f); }},
        {"signature without denominator ignored", song("signature", {in(7)}),
         [](const LiveState& s) { EXPECT_EQ(s.signatureNumerator, 4); }},
        {"property as int ignored", message("/kestrava/song", {fl(1.0f), fl(2.0f), in(3), in(4)}),
         [](const LiveState& s) { EXPECT_TRUE(s.tracksCache.empty()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Later cases rely on defaults: the refused tempo expects 120 and the incomplete signature
        // expects 4, which the earlier tempo and signature cases have overwritten with 90 and 7.
        link().resetLiveState();
        apply(c.message);
        c.check(*state());
    }
}

TEST_F(OscRoutes, StoppingAndJumpingResetPlaybackOnTheListener)
{
    // Starting playback is no reset; the stop below is the first one the listener hears of.
    apply(song("is_playing", {in(1), fl(4.0f)}));
    EXPECT_EQ(listener.resets, 0);
    apply(song("is_playing", {in(0)}));
    EXPECT_EQ(listener.resets, 1);
    EXPECT_FALSE(state()->playing);
    // The stop message has no second value, so the stopping position can come only from the beat
    // in its head.
    EXPECT_EQ(state()->stoppedBeat, messageBeat);
    apply(song("is_playing", {in(0)})); // already stopped: still a reset
    apply(song("transportjumpedback", {fl(2.0f)}));
    apply(song("transportjumpedforward", {fl(3.0f)}));
    // Four resets: the stop, the repeated stop, and one for each jump. The start added none.
    EXPECT_EQ(listener.resets, 4);
    // Both jumps carry a new appTimeAtBeat0, and the last one, 3, stands.
    EXPECT_EQ(state()->appTimeAtBeat0, 3.0f);
}

TEST_F(OscRoutes, TempoKeepsTheElapsedSecondsOfUnwarpedSessionClipsOnly)
{
    // Three clips start at beat 2 and differ in one trait each: clip 1 is a plain session clip,
    // clip 2 is in the arrangement and clip 3 is warped. Only clip 1 may move when the tempo
    // changes.
    apply(object("clip", 1, "start_time", {fl(2.0f)}));
    apply(object("clip", 2, "start_time", {fl(2.0f)}));
    apply(object("clip", 2, "is_arrangement_clip", {in(1)}));
    apply(object("clip", 3, "start_time", {fl(2.0f)}));
    apply(object("clip", 3, "warping", {in(1)}));
    apply(song("tempo", {fl(60.0f), fl(0.0f)})); // 120 -> 60 at beat 8

    auto clip = [&](int id) { return state()->getOrCreateClip(id); };
    // 6 beats at 120 BPM are 3 s; 3 s at 60 BPM are 3 beats: start moves to 5.
    EXPECT_FLOAT_EQ(clip(1)->startTime, 5.0f);
    // The arrangement clip and the warped clip keep their start, although the same tempo change
    // moved clip 1 from 2 to 5.
    EXPECT_EQ(clip(2)->startTime, 2.0f);
    EXPECT_EQ(clip(3)->startTime, 2.0f);

    // A tempo change that is refused moves no clip either.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Each row spoils one number in the message head while the tempo it asks for, 90, is
    // acceptable. The check has to come before the clips are recalculated: a NaN or infinite beat
    // used for the elapsed beats would spoil clip 1's start time for good, even if the tempo
    // itself were then refused.
    const struct {
        const char* name;
        float time, beat;
    } refused[] = {{"time not a number", nan, messageBeat}, {"infinite time", inf, messageBeat},
                   {"beat not a number", 1.0f, nan}, {"infinite beat", 1.0f, -inf}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // Written out by hand because song() fixes both time and beat.
        apply(message("/kestrava/song", {fl(c.time), fl(c.beat), str("tempo"), fl(90.0f), fl(0.0f)}));
        EXPECT_EQ(state()->getTempo(), 60.0f);
        EXPECT_FLOAT_EQ(clip(1)->startTime, 5.0f);
    }
}

TEST_F(OscRoutes, TrackPropertiesLandOnTheTrack)
{
    struct Case {
        const char* property;
        Args values;
        std::function<void(const live::Track&)> check;
    };
    // Some values have rules of their own. A send is an index and a level, and 15 is the last
    // valid index. A routing type is a target id followed by a type, and is dropped whole if the
    // type is missing. A negative group_track is kept as it is. Text sent as volume is applied as
    // 0, while the unknown property panning leaves the volume at its default of 1.
    const Case cases[] = {
        {"name", {str("Drums")}, [](const live::Track& t) { EXPECT_EQ(t.name, "Drums"); }},
        {"mute", {in(1)}, [](const live::Track& t) { EXPECT_TRUE(t.muted); }},
        {"type", {in(3)}, [](const live::Track& t) { EXPECT_EQ(t.type, live::TrackType::Group); }},
        {"solo", {in(1)}, [](const live::Track& t) { EXPECT_TRUE(t.solo); }},
        {"muted_via_solo", {in(1)}, [](const live::Track& t) { EXPECT_TRUE(t.mutedViaSolo); }},
        {"volume", {fl(0.5f)}, [](const live::Track& t) { EXPECT_EQ(t.getVolume(), 0.5f); }},
        {"send", {in(15), fl(0.25f)}, [](const live::Track& t) { EXPECT_EQ(t.sends[15], 0.25f); }},
        {"is_grouped", {in(1)}, [](const live::Track& t) { EXPECT_TRUE(t.isGrouped); }},
        {"group_track", {in(-5)}, [](const live::Track& t) { EXPECT_EQ(t.groupTrack, -5); }},
        {"crossfader", {fl(0.75f)}, [](const live::Track& t) { EXPECT_EQ(t.crossfader, 0.75f); }},
        {"crossfade_assign", {in(2)}, [](const live::Track& t) { EXPECT_EQ(t.crossfadeAssign, live::CrossfadeAssign::B); }},
        {"clip_slots", {in(41), in(42)}, [](const live::Track& t) {
             ASSERT_EQ(t.clipSlots.size(), 2u);
             EXPECT_EQ(t.clipSlots[1]->id, 42);
         }},
        {"arrangement_clips", {in(51)}, [](const live::Track& t) {
             ASSERT_EQ(t.arrangementClips.size(), 1u);
             EXPECT_EQ(t.arrangementClips[0]->id, 51);
         }},
        {"playing_slot_index", {in(3)}, [](const live::Track& t) { EXPECT_EQ(t.playingSlotIndex, 3); }},
        {"arm", {in(1)}, [](const live::Track& t) { EXPECT_TRUE(t.arm); }},
        {"current_monitoring_state", {in(0)}, [](const live::Track& t) { EXPECT_EQ(t.currentMonitoringState, 0); }},
        {"input_routing_type", {in(77), in(2)}, [](const live::Track& t) {
             EXPECT_EQ(t.inputRoutingTarget, 77);
             EXPECT_EQ(t.inputRoutingType, 2);
         }},
        {"input_routing_channel", {str("Post FX")}, [](const live::Track& t) { EXPECT_EQ(t.inputRoutingChannel, "Post FX"); }},
        {"output_routing_type", {in(78), in(5)}, [](const live::Track& t) {
             EXPECT_EQ(t.outputRoutingTarget, 78);
             EXPECT_EQ(t.outputRoutingType, 5);
         }},
        {"output_routing_channel", {str("Track In")}, [](const live::Track& t) { EXPECT_EQ(t.outputRoutingChannel, "Track In"); }},
        // Too few values, a send outside the 16, an ill-typed value.
        {"mute", {}, [](const live::Track& t) { EXPECT_FALSE(t.muted); }},
        {"send", {in(16), fl(0.5f)}, [](const live::Track& t) {
             // Index 16 is one past the last send. All levels are compared, so a write that was
             // clamped or wrapped to another send would show up as well.
             for (float level : t.sends)
                 EXPECT_EQ(level, 0.0f);
         }},
        {"send", {in(-1), fl(0.5f)}, [](const live::Track& t) { EXPECT_EQ(t.sends[0], 0.0f); }},
        {"input_routing_type", {in(77)}, [](const live::Track& t) { EXPECT_EQ(t.inputRoutingTarget, 0); }},
        {"volume", {str("loud")}, [](const live::Track& t) { EXPECT_EQ(t.getVolume(), 0.0f); }},
        {"panning", {fl(0.5f)}, [](const live::Track& t) { EXPECT_EQ(t.getVolume(), 1.0f); }},
    };
    // Every case gets a track of its own, so the cases that expect a value to stay at its default
    // are not disturbed by earlier ones that set it.
    int id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        apply(object("track", id, c.property, c.values));
        // The id goes up only after the lookup, so the message and the lookup use the same track.
        auto track = state()->findTrack(id++);
        ASSERT_NE(track, nullptr); // created whatever the property
        c.check(*track);
    }
    // One case sends a name, and that accounts for the single call; changes to volume, mute,
    // routing and the rest must not announce new track names.
    EXPECT_EQ(listener.trackNames, 1);
}

TEST_F(OscRoutes, IllShapedObjectMessagesCreateNothing)
{
    // Stops after the id, with no property.
    apply(message("/kestrava/track", {fl(1.0f), fl(2.0f), in(3)}));
    // The id is a float. A track message needs an int there, and the valid property and value
    // after it don't rescue it.
    apply(message("/kestrava/track", {fl(1.0f), fl(2.0f), fl(3.0f), str("mute"), in(1)}));
    apply(message("/kestrava/chain", {fl(1.0f), fl(2.0f), in(3)}));
    // The beat is missing, so the id and the property each sit one place too early. The message
    // still has four arguments, which means that a count alone would not reject it.
    apply(message("/kestrava/native_device", {fl(1.0f), in(3), str("name"), str("x")}));
    // The caches are read directly because the getOrCreate calls would add the very entries that
    // must not be there.
    EXPECT_TRUE(state()->tracksCache.empty());
    EXPECT_TRUE(state()->chainCache.empty());
    EXPECT_TRUE(state()->deviceCache.empty());
}

TEST_F(OscRoutes, ChainPropertiesAndDeviceListTellTheListener)
{
    apply(object("chain", 9, "mute", {in(1)}));
    apply(object("chain", 9, "solo", {in(1)}));
    apply(object("chain", 9, "muted_via_solo", {in(1)}));
    apply(object("chain", 9, "volume", {fl(0.3f)}));
    apply(object("chain", 9, "name", {str("ignored")}));
    // As with tracks, id 0 ends the list: devices 100 and 101 are taken and 102 is not.
    apply(object("chain", 9, "devices", {in(100), in(101), in(0), in(102)}));
    auto chain = state()->getOrCreateChain(9);
    EXPECT_TRUE(chain->muted && chain->solo && chain->mutedViaSolo);
    EXPECT_EQ(chain->getVolume(), 0.3f);
    ASSERT_EQ(chain->devices.size(), 2u);
    EXPECT_EQ(chain->devices[1]->id, 101);
    // Only the device list counts as a change of the chain. The five messages before it, among
    // them mute, solo and volume, must not call the listener.
    ASSERT_EQ(listener.chainStates.size(), 1u);
    // The listener is handed the link's current state object itself, not a copy.
    EXPECT_EQ(listener.chainStates[0], state());
}

TEST_F(OscRoutes, ClipSlotsHoldTheirClip)
{
    apply(object("clip_slot", 5, "clip", {in(60)}));
    // Fetched once and kept: the later messages change this same object in place, and the checks
    // below rely on that.
    auto slot = state()->getOrCreateClipSlot(5);
    ASSERT_NE(slot->clip, nullptr);
    EXPECT_EQ(slot->clip->id, 60);
    // has_clip 1 names no clip, so it leaves the one already held alone.
    apply(object("clip_slot", 5, "has_clip", {in(1)}));
    EXPECT_NE(slot->clip, nullptr);
    apply(object("clip_slot", 5, "has_clip", {in(0)}));
    EXPECT_EQ(slot->clip, nullptr);
    // has_clip 0 only empties the slot. Clip 60 stays in the cache, where it can still be found by
    // its id.
    EXPECT_EQ(state()->clipCache.count(60), 1u);
    apply(object("clip_slot", 5, "clip")); // no clip id: nothing read past the end
    EXPECT_EQ(slot->clip, nullptr);
}

TEST_F(OscRoutes, ClipPropertiesLandOnTheClip)
{
    struct Case {
        const char* property;
        Args values;
        std::function<void(const live::Clip&)> check;
    };
    // Flags are not all read alike: looping takes 2 as true, while muted takes 2 as false, so one
    // shared conversion would break a case. A playing_mode outside the known values, such as 7,
    // becomes NotSet. Warp markers come in pairs, so three numbers are refused as a whole.
    const Case cases[] = {
        {"start_time", {fl(4.5f)}, [](const live::Clip& c) { EXPECT_EQ(c.startTime, 4.5f); }},
        {"end_time", {fl(16.0f)}, [](const live::Clip& c) { EXPECT_EQ(c.getEndTime(), 16.0f); }},
        {"is_arrangement_clip", {in(1)}, [](const live::Clip& c) { EXPECT_TRUE(c.isArrangementClip); }},
        {"playing_mode", {in(3)}, [](const live::Clip& c) {
             EXPECT_EQ(c.playingMode, live::ClipPlayingMode::Triggered);
             // The clip remembers the beat from the message head as the moment its mode changed.
             EXPECT_EQ(c.playingModeBeat, messageBeat);
         }},
        {"playing_mode", {in(7)}, [](const live::Clip& c) { EXPECT_EQ(c.playingMode, live::ClipPlayingMode::NotSet); }},
        {"name", {str("Intro")}, [](const live::Clip& c) { EXPECT_EQ(c.name, "Intro"); }},
        {"looping", {in(2)}, [](const live::Clip& c) { EXPECT_TRUE(c.looping); }},
        {"loop_start", {fl(1.0f)}, [](const live::Clip& c) { EXPECT_EQ(c.getLoopStart(), 1.0f); }},
        {"loop_end", {fl(9.0f)}, [](const live::Clip& c) { EXPECT_EQ(c.getLoopEnd(), 9.0f); }},
        {"warping", {in(1)}, [](const live::Clip& c) { EXPECT_TRUE(c.isWarping()); }},
        {"start_marker", {fl(0.5f)}, [](const live::Clip& c) { EXPECT_EQ(c.getStartMarker(), 0.5f); }},
        {"file_path", {str("/media/a b.mov")}, [](const live::Clip& c) { EXPECT_EQ(c.filePath, "/media/a b.mov"); }},
        {"muted", {in(2)}, [](const live::Clip& c) { EXPECT_FALSE(c.muted); }},
        {"muted", {in(1)}, [](const live::Clip& c) { EXPECT_TRUE(c.muted); }},
        {"muted", {}, [](const live::Clip& c) { EXPECT_FALSE(c.muted); }},
        {"warp_markers", {fl(0.0f), fl(0.0f), fl(2.0f), fl(4.0f)}, [](const live::Clip& c) {
             // Four floats make two markers, (0, 0) and (2, 4), the second number of each being
             // the beat.
             ASSERT_TRUE(c.hasWarpMarkers());
         }},
        {"warp_markers", {fl(0.0f), fl(0.0f), fl(2.0f)}, [](const live::Clip& c) { EXPECT_FALSE(c.hasWarpMarkers()); }},
    };
    int id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        apply(object("clip", id, c.property, c.values));
        c.check(*state()->getOrCreateClip(id++));
    }
    // Comes from the case with three warp numbers. Its clip was never given a name, so the text
    // falls back to "no name".
    EXPECT_TRUE(consoleSays("Invalid Warp Markers for clip no name. Press Save in Clip View."));

    // An id of another type acts on clip 0.
    apply(message("/kestrava/clip", {fl(1.0f), fl(2.0f), fl(3.0f), str("name"), str("zero")}));
    // Tracks behave differently: a float in place of the id creates no track at all.
    EXPECT_EQ(state()->getOrCreateClip(0)->name, "zero");
}

TEST_F(OscRoutes, WarpMarkersThatCannotBeBuiltKeepThePreviousOnes)
{
    apply(object("clip", 1, "name", {str("Loop")}));
    apply(object("clip", 1, "warping", {in(1)}));
    apply(object("clip", 1, "warp_markers", {fl(0.0f), fl(0.0f), fl(2.0f), fl(4.0f)}));
    // Both markers sit at the same point, time 0 and beat 0, so no slope between time and beats
    // can be worked out from them.
    apply(object("clip", 1, "warp_markers", {fl(0.0f), fl(0.0f), fl(0.0f), fl(0.0f)}));
    auto clip = state()->getOrCreateClip(1);
    ASSERT_NE(clip->getWarpMarkers(), nullptr);
    // Beat 4 belongs to the first list. The refused list would have put 0 here, so this shows that
    // the old markers were not replaced or partly overwritten.
    EXPECT_EQ(clip->getWarpMarkers()->getMarker(1).beats, 4.0f);
    EXPECT_TRUE(consoleSays("Invalid Warp Markers for clip Loop. Press Save in Clip View."));
}

TEST_F(OscRoutes, DeviceMessagesInBothLayouts)
{
    // Long layout: time, beat, id, property. The id is in third place.
    const auto longForm = [](int id, const char* property, Args values) {
        Args args{fl(50.0f), fl(4.0f), in(id), str(property)};
        args.insert(args.end(), values.begin(), values.end());
        return message("/kestrava/device", args);
    };
    // Short layout: the time is left out, so the id is in second place. The type of the second
    // argument tells the two apart: a float there is a beat, an int is an id.
    const auto shortForm = [](int id, const char* property, Args values) {
        Args args{fl(4.0f), in(id), str(property)};
        args.insert(args.end(), values.begin(), values.end());
        return message("/kestrava/device", args);
    };

    apply(longForm(7, "class", {str("Blur")}));
    // The first string names the parameter and the rest are its values, which may mix types. Value
    // indexes start after the name: 0 is 0.5, 1 is 2 and 2 is "x".
    apply(shortForm(7, "params", {str("amount"), fl(0.5f), in(2), str("x")}));
    apply(longForm(7, "role", {str("effect")}));
    apply(shortForm(7, "app", {in(1)}));
    apply(shortForm(7, "version", {in(3)}));
    apply(shortForm(7, "path", {str("/Users/x/Blur.amxd")}));
    auto device = state()->getOrCreateDevice(7);
    EXPECT_TRUE(device->isVideoDevice);
    EXPECT_EQ(device->deviceClass, "Blur");
    EXPECT_EQ(device->role, live::DeviceRole::Effect);
    EXPECT_EQ(device->app, 1);
    EXPECT_EQ(device->version, 3);
    EXPECT_EQ(device->path, "/Users/x/Blur.amxd");
    ASSERT_EQ(device->params.size(), 1u);
    // The fallbacks -1 and "" differ from the values sent, so a missing or wrongly typed value
    // can't pass as a match.
    EXPECT_EQ(device->params[0]->getFloat(0, -1.0f), 0.5f);
    EXPECT_EQ(device->params[0]->getInt(1, -1), 2);
    EXPECT_EQ(device->params[0]->getString(2, ""), "x");

    // A name without values changes nothing; the same class again keeps the
    // parameters but flags the class; another class drops them.
    apply(shortForm(7, "params", {str("amount")}));
    EXPECT_EQ(device->params[0]->getFloat(0, -1.0f), 0.5f);
    // Lowered by hand, so that the check below passes only if the repeated class raises the flag
    // again.
    device->classChanged = false;
    apply(shortForm(7, "class", {str("Blur")}));
    EXPECT_TRUE(device->classChanged);
    EXPECT_EQ(device->params.size(), 1u);
    apply(shortForm(7, "class", {str("Mirror")}));
    EXPECT_TRUE(device->params.empty());

    // [float32, int32, string, ...] with four or more arguments is short.
    apply(shortForm(8, "role", {str("status")}));
    // With one value, the short form has four arguments, as many as a long message without values,
    // so the count can't decide the layout here.
    EXPECT_EQ(state()->getOrCreateDevice(8)->role, live::DeviceRole::Status);
    apply(shortForm(8, "role", {str("midi_effect")}));
    // An unknown role name leaves the earlier role in place instead of clearing it.
    EXPECT_EQ(state()->getOrCreateDevice(8)->role, live::DeviceRole::Status);

    apply(shortForm(7, "clear", {}));
    // Clear and delete differ: clear drops the role but the device still counts as a video device,
    // and delete takes that away too.
    EXPECT_EQ(device->role, live::DeviceRole::NotSet);
    EXPECT_TRUE(device->isVideoDevice);
    apply(shortForm(7, "delete", {}));
    EXPECT_FALSE(device->isVideoDevice);

    // Ill-shaped: neither layout.
    apply(message("/kestrava/device", {in(1), in(9), str("role"), str("effect")}));
    // An int comes first where both layouts start with a float. The cache is counted because
    // getOrCreateDevice would create device 9.
    EXPECT_EQ(state()->deviceCache.count(9), 0u);
}

TEST_F(OscRoutes, DeviceNotesModulatorsAndClock)
{
    // Sent first because a note takes its tempo from the state: the trigger is expected to hold
    // 100, not the default 120.
    apply(song("tempo", {fl(100.0f), fl(0.0f)}));
    // Long form with device time 50. The offset becomes the application time minus 50; the
    // tolerance of half a second covers the time that passes before the test reads the clock.
    apply(message("/kestrava/device", {fl(50.0f), fl(4.0f), in(7), str("time")}));
    const float offset = state()->deviceClockOffset;
    EXPECT_NEAR(offset, appTime() - 50.0, 0.5); // the model reads the application clock itself
    apply(message("/kestrava/device", {fl(4.0f), in(7), str("time")})); // no time: no sample
    EXPECT_EQ(state()->deviceClockOffset, offset);

    apply(message("/kestrava/device", {fl(51.0f), fl(4.0f), in(7), str("notes"), in(60), in(100)}));
    auto device = state()->getOrCreateDevice(7);
    ASSERT_EQ(device->pendingNotes().size(), 1u);
    // Beat 4 comes from the message head, while the pitch and velocity are its two values.
    const auto& note = *device->pendingNotes()[0];
    EXPECT_EQ(note.noteNumber, 60);
    EXPECT_EQ(note.velocity, 100);
    EXPECT_EQ(note.trigger.beat, 4.0f);
    EXPECT_EQ(note.trigger.tempo, 100.0f);
    // Device time is turned into application time by adding the offset. A note at 51 therefore
    // lands one second after the clock sample taken at 50.
    EXPECT_FLOAT_EQ(float(note.trigger.time), 51.0f + offset);
    apply(message("/kestrava/device", {fl(4.0f), in(7), str("notes"), in(60)})); // velocity missing
    EXPECT_EQ(device->pendingNotes().size(), 1u);

    apply(message("/kestrava/device", {fl(4.0f), in(7), str("modulators"), str("m1"), str("type"), str("lfo")}));
    apply(message("/kestrava/device", {fl(4.0f), in(7), str("modulators"), str("m1"), str("rate"), fl(2.0f)}));
    ASSERT_EQ(device->modulators.count("m1"), 1u);
    EXPECT_EQ(device->modulators["m1"]->type, live::DeviceModulatorType::Lfo);
    // Type is handled apart from the parameters, so only rate is counted although two messages
    // were sent.
    EXPECT_EQ(device->modulators["m1"]->params.size(), 1u);

    // An unknown modulator type throws inside the route: that one message is
    // dropped and the next one of the same frame still applies.
    link().oscMessageReceived(message("/kestrava/device", {fl(4.0f), in(7), str("modulators"), str("m2"), str("type"), str("wobble")}));
    // Both messages are queued before a single frame(). With apply() each would have a frame to
    // itself, and the test would not show that the second survives the first one's exception.
    link().oscMessageReceived(message("/kestrava/device", {fl(4.0f), in(7), str("app"), in(5)}));
    frame();
    EXPECT_EQ(device->app, 5);
}

TEST_F(OscRoutes, DeviceErrorsAndRefreshRequests)
{
    // The number after the error code is the port, and it is written into the console text.
    apply(message("/kestrava/device", {fl(4.0f), in(7), str("error"), str("MFL_RECEIVE_PORT_FAILED"), in(35000)}));
    EXPECT_TRUE(consoleSays("Video plugins unable to receive, UDP port 35000 is in use by another application. "
                            "Please fix (close Max?)"));
    apply(message("/kestrava/device", {fl(4.0f), in(7), str("refreshneeded")}));
    // The request comes in for one device, but the answer must reach both device ports.
    EXPECT_TRUE(deviceA.waitFor("/kestrava/dummy", 2.0).has_value());
    EXPECT_TRUE(deviceB.waitFor("/kestrava/dummy", 2.0).has_value());
}

TEST_F(OscRoutes, NativeDevicesDescribeRacksAndTheArbiterFollows)
{
    // Builds the set from the top down: track 1, a chain with the same id, rack 10, the rack's
    // chain 200 and device 11 inside it. The arbiter can be found only by following these links
    // through the rack.
    apply(song("tracks", {in(1)}));
    apply(object("chain", 1, "devices", {in(10)}));
    apply(object("native_device", 10, "is_rack", {in(1)}));
    apply(object("native_device", 10, "is_drum_rack", {in(1)}));
    apply(object("native_device", 10, "name", {str("Rack")}));
    apply(object("native_device", 10, "chains", {in(200)}));
    apply(object("chain", 200, "devices", {in(11)}));
    apply(message("/kestrava/device", {fl(4.0f), in(11), str("class"), str("Blur")}));
    // Device 11 has a class but is not active yet, so there is no arbiter and the id stays 0.
    EXPECT_EQ(state()->arbiterId, 0);
    apply(object("native_device", 11, "is_active", {in(1)}));
    apply(object("native_device", 11, "role", {str("audio_effect")}));
    auto rack = state()->getOrCreateDevice(10);
    EXPECT_TRUE(rack->isRack && rack->isDrumRack);
    EXPECT_EQ(rack->name, "Rack");
    ASSERT_EQ(rack->chains.size(), 1u);
    // The native route's "audio_effect" gives the same role as "effect" does on the device route.
    EXPECT_EQ(state()->getOrCreateDevice(11)->role, live::DeviceRole::Effect);
    EXPECT_EQ(state()->arbiterId, 11);
    // The choice has to be sent to the surface as well as stored in the state.
    auto sent = surface.waitFor("/kestrava/arbiterId", 2.0);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->args.at(0).i, 11);
}

// The search walks the whole set, so a frame's messages run it once: the
// surface hears only where the frame ended, whatever passed in between.
TEST_F(OscRoutes, ArbiterIsSearchedOnceAFrameAndSentOnlyItsFinalValue)
{
    const auto arbiterSends = [&] {
        int count = 0;
        for (const auto& r : surface.received())
            count += r.address == "/kestrava/arbiterId";
        return count;
    };
    // All seven messages wait for one frame. Searching after each of them would pick device 10 as
    // soon as it became active and switch to 11 when 10 was turned off, so the surface would hear
    // two ids instead of one.
    link().oscMessageReceived(song("tracks", {in(1)}));
    link().oscMessageReceived(object("chain", 1, "devices", {in(10), in(11)}));
    link().oscMessageReceived(message("/kestrava/device", {fl(4.0f), in(10), str("class"), str("Blur")}));
    link().oscMessageReceived(message("/kestrava/device", {fl(4.0f), in(11), str("class"), str("Glow")}));
    link().oscMessageReceived(object("native_device", 10, "is_active", {in(1)}));
    link().oscMessageReceived(object("native_device", 11, "is_active", {in(1)}));
    link().oscMessageReceived(object("native_device", 10, "is_active", {in(0)}));
    frame();
    EXPECT_EQ(state()->arbiterId, 11);
    auto sent = surface.waitFor("/kestrava/arbiterId", 2.0);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->args.at(0).i, 11);

    frame(); // nothing changed: nothing searched, nothing sent
    // A rename touches a device the search looks at but leaves the result at 11, so nothing may be
    // sent again.
    apply(object("native_device", 11, "name", {str("Glow")}));
    // The count is only meaningful once everything sent has arrived; without this wait, a surplus
    // message still on its way would be missed and the test would pass.
    sentSoFarHasArrived();
    EXPECT_EQ(arbiterSends(), 1);
}

TEST_F(OscRoutes, ControlSurfaceCommands)
{
    // An int stands for the last part of the version. The link counts as alive even though the
    // versions differ, since being alive and matching are separate questions.
    apply(surfaceCommand({str("version"), in(7)}));
    EXPECT_TRUE(link().isAlive());
    EXPECT_FALSE(link().versionsMatch()); // "1.0.7"
    apply(surfaceCommand({str("version"), str("2.2.3")}));
    EXPECT_TRUE(link().versionsMatch());

    apply(surfaceCommand({str("time"), fl(40.0f)}));
    EXPECT_NEAR(state()->surfaceClockOffset, appTime() - 40.0, 0.5);

    // Holding on to the old state keeps its memory in use, so the new state can't be given the
    // same address and compare equal by chance.
    auto before = state();
    apply(surfaceCommand({str("startup")}));
    EXPECT_NE(state(), before);
    EXPECT_TRUE(state()->tracksCache.empty());

    apply(surfaceCommand({str("shutdown")}));
    // Shutdown has to end the alive state at once, without waiting for a timeout: the test's clock
    // does not move here.
    EXPECT_FALSE(link().isAlive());
    EXPECT_EQ(listener.shutdowns, 1);

    apply(surfaceCommand({str("error"), str("CS_RECEIVE_SOCKET_FAILED"), in(34000)}));
    apply(surfaceCommand({str("error"), str("CS_VERSION_FILE_NOT_FOUND"), str("/x/version.txt")}));
    apply(surfaceCommand({str("error"), str("SOMETHING")}));
    apply(surfaceCommand({str("version")})); // no version: ignored
    apply(surfaceCommand({}));
    // Still not alive after five more messages. A complete version message would have revived the
    // link, as at the start of the test, so this also shows that the bare one was ignored.
    EXPECT_FALSE(link().isAlive());
    // Known error codes have their own text, filled with the value sent along; an unknown code is
    // printed by name.
    EXPECT_TRUE(consoleSays("Control surface unable to connect, UDP port 34000 might be in use. Please fix and reload song"));
    EXPECT_TRUE(consoleSays("Control surface couldn't find version file at /x/version.txt"));
    EXPECT_TRUE(consoleSays("Unknown control surface error SOMETHING"));
}

TEST_F(OscRoutes, AddressesMatchWhole)
{
    struct Case {
        const char* address;
        bool slotCreated, clipCreated;
    };
    // One route name may be the beginning of another: clip_slot must not reach the clip route as
    // well. A pattern such as cli* is not expanded, although OSC gives * a meaning, and upper and
    // lower case differ.
    const Case cases[] = {
        {"/kestrava/clip_slot", true, false},
        {"/kestrava/clip", false, true},
        {"/kestrava/cli*", false, false},
        {"/kestrava/clip_slot/x", false, false},
        {"/other/clip", false, false},
        {"/kestrava/Clip", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // The cases share the same ids, so an entry left by one would be counted in the next.
        link().resetLiveState();
        // The arguments suit both routes, so the address alone decides what is created.
        apply(message(c.address, {fl(1.0f), fl(2.0f), in(5), str("clip"), in(6)}));
        EXPECT_EQ(state()->clipSlotCache.count(5), c.slotCreated ? 1u : 0u);
        // Looks for clip 5, the id in the message head. Clip 6, which the slot is told to hold, is
        // a different entry and would say nothing about the clip route.
        EXPECT_EQ(state()->clipCache.count(5), c.clipCreated ? 1u : 0u);
    }
}
