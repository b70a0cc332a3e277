// Device chains in the compositor: effects in chain order, instruments, racks
// mixing their chains, tap pictures feeding track inputs and sidechains, the
// life of buffers and taps, and whether a track has video at all. Expected
// pictures are worked out by hand; one MIDI track at 0 dB puts its picture on
// the cleared master unchanged (additive at amount 1).
#include "foundation/TapKey.h"
#include "tests/engine/CompositorTest.h"

#include <functional>

using namespace compositor_testing;
using kestrava::foundation::live::CrossfadeAssign;

namespace {

// Each test builds a small Live set by hand, runs whole compositor frames and compares one master
// pixel with a value worked out beforehand. Tests of a single chain hand tables of devices to
// runChainCases, while the routing, sidechain and buffer tests drive several tracks and frames
// themselves. Looped cases call newSet first, so that nothing carries over from the case before.
// Tests that read a tap need at least two frames, because the first one only makes it.
class LiveEngineChainsTest : public CompositorTest {
protected:
    // Non-fatal on a mismatch, so the remaining rows of a table still run. It is protected, which
    // is why tests pass it to the free function runChainCases inside a lambda.
    void expectNear(const vec4& actual, const vec4& expected)
    {
        EXPECT_PRED3(renderer_testing::nearVec, actual, expected, tolerance);
    }
};

struct ChainCase {
    const char* name;
    // Builds the devices of the track's chain.
    std::function<void(CompositorTest&, Chain&)> build;
    // Expected master pixel after one frame, alpha included.
    vec4 picture;
};

// The three colour channels differ, so a swapped or dropped channel fails a comparison.
const vec4 input{0.8f, 0.4f, 0.2f, 1};

// Runs each case on a set of its own: a MIDI track with id 2 gets the devices from `build`, one
// frame is drawn and the master pixel is checked.
void runChainCases(LiveEngineChainsTest& t, const std::vector<ChainCase>& cases,
                   const std::function<void(const vec4&, const vec4&)>& expectNear)
{
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        t.newSet();
        auto track = t.track(2, TrackType::Midi);
        c.build(t, *track->deviceChain);
        // One frame is enough because no case run through here reads a tap; a case with a
        // sidechain or an input routing would need a second one.
        t.frame();
        expectNear(t.masterPixel(), c.picture);
    }
}

} // namespace

// affine(scale, offset) gives colour x scale + offset and leaves alpha at 1. Scaling first turns
// red 0.8 into 0.8 x 0.5 + 0.1 = 0.5, offsetting first into (0.8 + 0.1) x 0.5 = 0.45, so a swapped
// order shows.
TEST_F(LiveEngineChainsTest, EffectsRunInChainOrder)
{
    runChainCases(*this,
                  {
                      {"scale then offset",
                       [](CompositorTest& t, Chain& c) {
                           t.addDevice(c, t.solid(input));
                           t.addDevice(c, t.affine(0.5f, 0));
                           t.addDevice(c, t.affine(1, 0.1f));
                       },
                       {0.5f, 0.3f, 0.2f, 1}},
                      {"offset then scale",
                       [](CompositorTest& t, Chain& c) {
                           t.addDevice(c, t.solid(input));
                           t.addDevice(c, t.affine(1, 0.1f));
                           t.addDevice(c, t.affine(0.5f, 0));
                       },
                       {0.45f, 0.25f, 0.15f, 1}},
                      {"an inactive effect is passed over",
                       [](CompositorTest& t, Chain& c) {
                           t.addDevice(c, t.solid(input));
                           t.addDevice(c, t.affine(0.5f, 0));
                           // Had this effect run, red would be 0.4 + 0.25 = 0.65 instead of 0.4.
                           auto off = t.affine(1, 0.25f);
                           off->isActive = false;
                           t.addDevice(c, off);
                       },
                       {0.4f, 0.2f, 0.1f, 1}},
                      {"an effect without a plugin is passed over",
                       [](CompositorTest& t, Chain& c) {
                           t.addDevice(c, t.solid(input));
                           auto unknown = t.affine(1, 0.25f);
                           // With no plugin under this class name, the picture must reach the next
                           // effect unchanged: 0.8 x 0.5 = 0.4, not (0.8 + 0.25) x 0.5 = 0.525.
                           unknown->deviceClass = "notRegistered";
                           t.addDevice(c, unknown);
                           t.addDevice(c, t.affine(0.5f, 0));
                       },
                       {0.4f, 0.2f, 0.1f, 1}},
                      {"an inactive instrument hides the active one after it",
                       [](CompositorTest& t, Chain& c) {
                           // The chain's first instrument is the one that counts, even switched
                           // off. The result is transparent black, neither this green nor the
                           // later solid's colour.
                           auto off = t.solid({0, 0.8f, 0, 1});
                           off->isActive = false;
                           t.addDevice(c, off);
                           t.addDevice(c, t.solid(input));
                       },
                       {0, 0, 0, 0}},
                  },
                  [this](const vec4& a, const vec4& e) { expectNear(a, e); });
}

// An effect rack: every chain processes its own copy of the rack's input and
// the results are blended in chain order onto transparent black. Chain 1
// scales by 0.5 (P = 0.4, 0.2, 0.1); chain 2 is empty (the dry input I).
TEST_F(LiveEngineChainsTest, EffectRacksMixTheirChains)
{
    using Settings = std::initializer_list<std::pair<const char*, juce::var>>;
    // Settings is an initializer_list, so the returned lambda copies only a handle to the pairs
    // and not the pairs themselves. They last until the end of the full expression that calls
    // rackCase, so the table has to be built inside the runChainCases call; kept in a variable
    // first, it would refer to pairs that are gone.
    const auto rackCase = [](Settings wet, Settings dry, float dryVolume, std::function<void(Chain&)> dryTweak = {}) {
        return [=](CompositorTest& t, Chain& c) {
            t.addDevice(c, t.solid(input));
            auto wetChain = t.chain({t.affine(0.5f, 0)});
            // Without devices the chain hands on the rack's input as it came, which is I.
            auto dryChain = t.chain({});
            // The properties device is added only when there is something to set, so that the
            // plain cases test chains without one.
            if (wet.size() > 0)
                t.addDevice(*wetChain, t.properties(wet));
            if (dry.size() > 0)
                t.addDevice(*dryChain, t.properties(dry));
            // A fader value, not an opacity: 0.4 stands for opacity 0.5, and 1 for opacity 1.
            dryChain->volume = dryVolume;
            // The default `{}` is an empty std::function, which must not be called.
            if (dryTweak)
                dryTweak(*dryChain);
            t.addDevice(c, t.rack(DeviceRole::Effect, {wetChain, dryChain}));
        };
    };
    runChainCases(*this,
                  {
                      {"additive chains at volume 1: P + I", rackCase({}, {}, 1), {1, 0.6f, 0.3f, 1}},
                      {"dry chain at opacity 0.5: P + I / 2", rackCase({}, {}, 0.4f), {0.8f, 0.4f, 0.2f, 1}},
                      {"P laid with Alpha, then I multiplied onto it",
                       rackCase({{"blendmode", "Alpha"}}, {{"blendmode", "Multiply"}}, 1), {0.32f, 0.08f, 0.02f, 1}},
                      {"muted dry chain", rackCase({}, {}, 1, [](Chain& k) { k.muted = true; }), {0.4f, 0.2f, 0.1f, 1}},
                      {"muted but soloed dry chain", rackCase({}, {}, 1, [](Chain& k) { k.muted = k.solo = true; }),
                       {1, 0.6f, 0.3f, 1}},
                      {"dry chain muted via solo",
                       rackCase({}, {}, 1, [](Chain& k) { k.mutedViaSolo = true; }), {0.4f, 0.2f, 0.1f, 1}},
                      {"dry chain with mutevideo", rackCase({}, {{"mutevideo", 1}}, 1), {0.4f, 0.2f, 0.1f, 1}},
                      {"dry chain at volume 0 adds nothing", rackCase({}, {}, 0), {0.4f, 0.2f, 0.1f, 1}},
                      {"every chain skipped: transparent black",
                       rackCase({{"mutevideo", 1}}, {{"mutevideo", 1}}, 1), {0, 0, 0, 0}},
                      {"an inactive rack is passed over",
                       [](CompositorTest& t, Chain& c) {
                           t.addDevice(c, t.solid(input));
                           // The scaling inside would halve the picture, so an unchanged `input`
                           // shows that the rack did not run.
                           auto r = t.rack(DeviceRole::Effect, {t.chain({t.affine(0.5f, 0)})});
                           r->isActive = false;
                           t.addDevice(c, r);
                       },
                       input},
                      {"a rack whose role is not Effect is passed over",
                       [](CompositorTest& t, Chain& c) {
                           t.addDevice(c, t.solid(input));
                           // The same scaling chain as in an effect rack; only the role keeps it
                           // from running.
                           t.addDevice(c, t.rack(DeviceRole::Generator, {t.chain({t.affine(0.5f, 0)})}));
                       },
                       input},
                      {"a rack without chains passes the picture through",
                       [](CompositorTest& t, Chain& c) {
                           t.addDevice(c, t.solid(input));
                           t.addDevice(c, t.rack(DeviceRole::Effect, {}));
                           // The offset after the empty rack shows that the chain goes on with the
                           // picture: 0.8 + 0.1 = 0.9.
                           t.addDevice(c, t.affine(1, 0.1f));
                       },
                       {0.9f, 0.5f, 0.3f, 1}},
                      {"a rack inside a rack's chain",
                       [](CompositorTest& t, Chain& c) {
                           t.addDevice(c, t.solid(input));
                           // The inner rack's mix is the input of the next effect in the outer
                           // chain: 0.8 x 0.5 = 0.4, then + 0.1 = 0.5.
                           auto inner = t.rack(DeviceRole::Effect, {t.chain({t.affine(0.5f, 0)})});
                           t.addDevice(c, t.rack(DeviceRole::Effect, {t.chain({inner, t.affine(1, 0.1f)})}));
                       },
                       {0.5f, 0.3f, 0.2f, 1}},
                  },
                  [this](const vec4& a, const vec4& e) { expectNear(a, e); });
}

// An instrument rack draws each audible chain's instrument, runs the chain's
// effects and blends the results in chain order onto the cleared track.
TEST_F(LiveEngineChainsTest, InstrumentRacksMixTheirChains)
{
    // Red; blue scaled by 0.5 at chain opacity 0.5.
    const auto twoChains = [](std::function<void(Device&, Chain&, Chain&)> tweak) {
        // Returns a builder, so every case gets new chains and a new rack in its own set.
        return [=](CompositorTest& t, Chain& c) {
            auto red = t.chain({t.solid({0.8f, 0, 0, 1})});
            auto blue = t.chain({t.solid({0, 0, 0.8f, 1}), t.affine(0.5f, 0)});
            // Fader 0.4 is opacity 0.5, on top of the 0.5 scaling in the chain.
            blue->volume = 0.4f;
            auto r = t.rack(DeviceRole::Instrument, {red, blue});
            // Runs once the rack holds both chains and before the track holds the rack, so a case
            // can change any of the three.
            tweak(*r, *red, *blue);
            t.addDevice(c, r);
        };
    };
    // Blue ends as 0.8 x 0.5 x 0.5 = 0.2. Alpha adds up to 1 + 0.5 and is cut off at 1.
    runChainCases(*this,
                  {
                      {"red + blue x 0.5 x 0.5", twoChains([](Device&, Chain&, Chain&) {}), {0.8f, 0, 0.2f, 1}},
                      {"muted chain", twoChains([](Device&, Chain&, Chain& blue) { blue.muted = true; }),
                       {0.8f, 0, 0, 1}},
                      {"mutevideo chain",
                       [&](CompositorTest& t, Chain& c) {
                           // The tweak is not given the fixture, which this case needs to make a
                           // device, so the builder is created here around `t` and called at once.
                           // Only the blue chain is left, so alpha is its opacity, 0.5.
                           twoChains([&](Device&, Chain& red, Chain&) {
                               t.addDevice(red, t.properties({{"mutevideo", 1}}));
                           })(t, c);
                       },
                       {0, 0, 0.2f, 0.5f}},
                      {"chain at volume 0", twoChains([](Device&, Chain&, Chain& blue) { blue.volume = 0; }),
                       {0.8f, 0, 0, 1}},
                      {"inactive rack draws nothing",
                       twoChains([](Device& r, Chain&, Chain&) { r.isActive = false; }), {0, 0, 0, 0}},
                      {"no audible chain draws nothing",
                       twoChains([](Device&, Chain& red, Chain& blue) { red.muted = blue.muted = true; }),
                       {0, 0, 0, 0}},
                  },
                  [this](const vec4& a, const vec4& e) { expectNear(a, e); });
}

// Audio track B shows the picture of MIDI track A, listed after it, at the tap
// its input routing channel names. A is drawn for B's input first and is then
// not mixed by the tracks pass, so the master holds B's picture alone. A is
// (0.8, 0.4, 0.2) scaled by 0.5 with its fader at opacity 0.5.
TEST_F(LiveEngineChainsTest, InputRoutingShowsAnotherTracksTap)
{
    // One routing channel of track B with the state of the source track A, and the master pixel
    // expected from the second frame on.
    struct TapCase {
        const char* name;
        const char* channel;
        bool muted, soloed, crossfadedOut;
        vec4 shown;
    };
    // Pre FX carries the instrument's 0.8, Post FX the scaled 0.4, and Post Mixer 0.4 x 0.5 = 0.2
    // with alpha 0.5. Mute and solo act on Post Mixer. The channel name is matched by case: "Post
    // Fx" is a different tap from "Post FX", so it keeps the opaque black it was made with.
    const TapCase cases[] = {
        {"Pre FX", "Pre FX", false, false, false, {0.8f, 0.4f, 0.2f, 1}},
        {"Post FX", "Post FX", false, false, false, {0.4f, 0.2f, 0.1f, 1}},
        {"Post Mixer: fader opacity 0.5", "Post Mixer", false, false, false, {0.2f, 0.1f, 0.05f, 0.5f}},
        {"Post Mixer of a muted track", "Post Mixer", true, false, false, {0, 0, 0, 0}},
        {"Post Mixer of a muted, soloed track", "Post Mixer", true, true, false, {0.2f, 0.1f, 0.05f, 0.5f}},
        {"Post Mixer ignores the crossfader", "Post Mixer", false, false, true, {0.2f, 0.1f, 0.05f, 0.5f}},
        {"a tap no step writes stays as made", "Post Fx", false, false, false, {0, 0, 0, 1}},
    };
    for (const TapCase& c : cases) {
        SCOPED_TRACE(c.name);
        newSet();
        auto b = track(2, TrackType::Audio);
        b->inputRoutingType = 1;
        // Monitoring state 0 with routing type 1 shows the input whether or not the track is
        // armed.
        b->currentMonitoringState = 0;
        // Names the source by track id; that track is created only afterwards, which puts it after
        // B in the list.
        b->inputRoutingTarget = 3;
        b->inputRoutingChannel = c.channel;
        auto a = solidTrack(3, input);
        addDevice(*a->deviceChain, affine(0.5f, 0));
        a->volume = 0.4f;
        a->muted = c.muted;
        a->solo = c.soloed;
        if (c.crossfadedOut) {
            // With the crossfader at 1, a track assigned to A would fade out of the mix. The tap
            // must still hold 0.2, so it is taken without the crossfader.
            state->masterTrack->crossfader = 1;
            a->crossfadeAssign = CrossfadeAssign::A;
        }

        // This frame makes the tap. Its pure black also shows that A is not mixed in by itself,
        // even while B has nothing of it to show.
        frame();
        expectNear(masterPixel(), {0, 0, 0, 1}); // the tap was just made: opaque black
        frame();
        expectNear(masterPixel(), c.shown);
    }
}

// From the second frame on, the input carries the source's picture of the
// current frame; a tap nobody asks for in a frame is dropped at its end.
TEST_F(LiveEngineChainsTest, InputTapFollowsTheSourceAndLivesWhileAskedFor)
{
    // Track 2 takes the Post FX picture of track 3, which is listed after it.
    auto b = track(2, TrackType::Audio);
    b->inputRoutingType = 1;
    b->currentMonitoringState = 0;
    b->inputRoutingTarget = 3;
    b->inputRoutingChannel = "Post FX";
    auto a = solidTrack(3, input);
    frame();
    frame();
    expectNear(masterPixel(), input);

    // The new colour must show in the very next frame. A lag of one frame would still show
    // `input`.
    a->deviceChain->devices[0]->getOrCreateParam("colour")->values = {0, 0.8, 0, 1};
    frame();
    expectNear(masterPixel(), {0, 0.8f, 0, 1});

    b->currentMonitoringState = 2; // no input: no tap asked for
    // A single frame in which nobody asks for the tap is enough to drop it.
    frame();
    b->currentMonitoringState = 0;
    frame();
    // A tap that had survived would show the green (0, 0.8, 0) here.
    expectNear(masterPixel(), {0, 0, 0, 1}); // the tap was made anew
}

// A float track that is both another track's input and a plugin's sidechain
// has one "Post FX" tap, made once at the track's precision, and the input
// shows its picture.
TEST_F(LiveEngineChainsTest, AFloatTapReadByAnInputAndASidechainIsKept)
{
    auto b = track(2, TrackType::Audio);
    b->inputRoutingType = 1;
    b->currentMonitoringState = 0;
    b->inputRoutingTarget = 3;
    b->inputRoutingChannel = "Post FX";
    auto a = solidTrack(3, input);
    // Muting does not keep the Post FX tap from being filled; B still shows the full picture.
    a->muted = true;
    // Gives the source track a float buffer, and its tap has to follow.
    addDevice(*a->deviceChain, properties({{"use32bitfbos", 1}}));
    auto user = solidTrack(4, {0, 0, 0.8f, 1});
    addDevice(*user->deviceChain, sidechain(3));
    // Keeps this track's own picture out of the master, which then holds B's alone.
    addDevice(*user->deviceChain, properties({{"mutevideo", 1}}));
    frame();
    frame();
    // Fetched after two frames, when both readers have used the tap.
    const auto tap = engine->getSidechainBuffer(kestrava::foundation::tapKey(3, "Post FX"), std::nullopt);
    EXPECT_TRUE(tap->isFloat());
    for (int i = 0; i < 3; ++i) {
        frame();
        // A tap made anew between frames would show as opaque black.
        expectNear(masterPixel(), input);
    }
    // The same buffer after three more frames, not merely one with equal contents.
    EXPECT_EQ(engine->getSidechainBuffer(kestrava::foundation::tapKey(3, "Post FX"), std::nullopt), tap);
}

// Which monitoring states show the input (clips play nowhere here).
TEST_F(LiveEngineChainsTest, MonitoringDecidesWhetherTheInputIsShown)
{
    struct MonitorCase {
        const char* name;
        int32_t monitoring;
        // Matters only for monitoring state 1, auto; state 2 hides the input even of an armed
        // track.
        bool armed;
        bool followRoutings;
        // In these cases 1 lets the input through and 6 does not.
        int32_t routingType;
        bool shown;
    };
    const MonitorCase cases[] = {
        {"in", 0, false, true, 1, true},
        {"auto, armed, no clip playing", 1, true, true, 1, true},
        {"auto, not armed", 1, false, true, 1, false},
        {"off", 2, true, true, 1, false},
        {"followroutings off", 0, false, false, 1, false},
        {"routing not reported", 0, false, true, 6, false},
    };
    for (const MonitorCase& c : cases) {
        SCOPED_TRACE(c.name);
        newSet();
        auto b = track(2, TrackType::Audio);
        b->inputRoutingType = c.routingType;
        b->currentMonitoringState = c.monitoring;
        b->arm = c.armed;
        b->playingSlotIndex = -2; // no slot plays: no clip under the play head
        b->inputRoutingTarget = 3;
        b->inputRoutingChannel = "Pre FX";
        // Scale 1 and offset 0 leave the pixel as it is, so the expected value is still `input`.
        addDevice(*b->deviceChain, affine(1, 0)); // has video whatever it shows
        // Added only for the case that turns it off, so the others run on the default.
        if (!c.followRoutings)
            addDevice(*b->deviceChain, properties({{"followroutings", 0}}));
        // Muted, so it cannot reach the master by itself when B does not show it. The Pre FX tap
        // is filled all the same.
        solidTrack(3, input)->muted = true;
        frame();
        // The second frame is needed because a tap is opaque black in the frame that makes it.
        frame();
        // A hidden input gives transparent black, which alpha tells apart from the opaque black of
        // a new tap.
        expectNear(masterPixel(), c.shown ? input : vec4{0, 0, 0, 0});
    }
}

// A plugin's sidechain shows the "Post FX" picture of the track it names:
// nothing in the first frame (no buffer yet), then the picture of the current
// frame when the compositor drew that track before the plugin, else that of
// the previous frame.
TEST_F(LiveEngineChainsTest, SidechainsCarryAnotherTracksPostFxPicture)
{
    // The order in which tracks are created is their order in the list, and it decides whether the
    // plugin sees this frame's picture or the last one.
    for (const bool sourceFirst : {true, false}) {
        SCOPED_TRACE(sourceFirst ? "source listed first" : "source listed last");
        newSet();
        std::shared_ptr<Track> source;
        const auto makeSource = [&] {
            source = solidTrack(3, {0.8f, 0, 0, 1});
            // Makes the Post FX picture 0.8 x 0.5 = 0.4, so a tap taken before the effects would
            // show as 0.8.
            addDevice(*source->deviceChain, affine(0.5f, 0));
            // Mixed into the master only when drawn before the user.
            if (!sourceFirst)
                addDevice(*source->deviceChain, properties({{"mutevideo", 1}}));
        };
        if (sourceFirst)
            makeSource();
        auto user = track(2, TrackType::Midi);
        // This blue never shows in the expected pixels, because the sidechain plugin replaces its
        // input with the other track's picture.
        addDevice(*user->deviceChain, solid({0, 0, 0.8f, 1}));
        addDevice(*user->deviceChain, sidechain(3));
        // Alpha lets a transparent picture leave the master alone and an opaque one cover it.
        // Adding instead would give 0.4 + 0.4 = 0.8 with the source listed first.
        addDevice(*user->deviceChain, properties({{"blendmode", "Alpha"}}));
        if (!sourceFirst)
            makeSource();

        frame();
        // Listed first, the source is in the master by itself; listed last, it carries mutevideo
        // and nothing is left to show.
        const vec4 first = sourceFirst ? vec4{0.4f, 0, 0, 1} : vec4{0, 0, 0, 0};
        expectNear(masterPixel(), first); // the sidechain had no picture: the user is transparent
        frame();
        expectNear(masterPixel(), {0.4f, 0, 0, 1});

        // Tells the two orders apart: green 0.8 x 0.5 = 0.4 shows at once if the source was drawn
        // first, otherwise the old red stays for one more frame.
        source->deviceChain->devices[0]->getOrCreateParam("colour")->values = {0, 0.8, 0, 1};
        frame();
        expectNear(masterPixel(), sourceFirst ? vec4{0, 0.4f, 0, 1} : vec4{0.4f, 0, 0, 1});
    }
}

// Buffers live while something asks for them in each frame; a new size drops
// them all.
TEST_F(LiveEngineChainsTest, BuffersLiveWhileUsed)
{
    auto a = solidTrack(2, input);
    frame();
    // Buffers are found by track id, and null means that the track has none.
    const auto first = engine->findTrackBuffer(2);
    ASSERT_NE(first, nullptr);
    frame();
    EXPECT_EQ(engine->findTrackBuffer(2), first) << "kept from frame to frame";

    // Asking for another precision means another buffer, since the one at hand cannot serve.
    addDevice(*a->deviceChain, properties({{"use32bitfbos", 1}}));
    frame();
    ASSERT_NE(engine->findTrackBuffer(2), nullptr);
    EXPECT_TRUE(engine->findTrackBuffer(2)->isFloat()) << "a new buffer for the new precision";
    expectNear(masterPixel(), input);

    // A muted track is not drawn, so its buffer goes unused in the next frame and is dropped.
    a->muted = true;
    frame();
    EXPECT_EQ(engine->findTrackBuffer(2), nullptr) << "nothing drew it";

    size = {6, 6};
    frame();
    // Track 2 is still muted and has no buffer, so the new size is read from the one of id 1.
    EXPECT_EQ(engine->findTrackBuffer(1)->getSize(), (ivec2{6, 6}));
}

// A track without any possible picture gets amount 0 and is never drawn.
TEST_F(LiveEngineChainsTest, HasVideo)
{
    struct VideoCase {
        const char* name;
        // Returns the track to examine, and may add others that feed it.
        std::function<std::shared_ptr<Track>(CompositorTest&)> build;
        bool hasVideo;
    };
    // The clip has to be put into the slot before its path is set, as the path is written through
    // slot->clip. An empty path leaves a clip that does not count as video.
    const auto clipWithFile = [](CompositorTest& t, Track& track, const char* path) {
        auto slot = t.state->getOrCreateClipSlot(500);
        t.state->setTrackClipSlots(track, {500});
        t.state->setClipSlotClip(*slot, 501);
        slot->clip->filePath = path;
    };
    // Rows with loops check that the walk through inputs, groups and sends comes to an end, as
    // well as what it answers.
    const VideoCase cases[] = {
        {"MIDI track without devices", [](CompositorTest& t) { return t.track(2, TrackType::Midi); }, false},
        {"MIDI track with an instrument", [](CompositorTest& t) { return t.solidTrack(2, input); }, true},
        {"audio track with a clip file",
         [&](CompositorTest& t) {
             auto a = t.track(2, TrackType::Audio);
             clipWithFile(t, *a, "movie.mov");
             return a;
         },
         true},
        {"audio track with a clip without file",
         [&](CompositorTest& t) {
             auto a = t.track(2, TrackType::Audio);
             clipWithFile(t, *a, "");
             return a;
         },
         false},
        {"audio track taking an instrument track's input",
         [](CompositorTest& t) {
             auto a = t.track(2, TrackType::Audio);
             // Naming the source is enough here; neither monitoring nor a tap channel is set.
             a->inputRoutingTarget = 3;
             t.solidTrack(3, input);
             return a;
         },
         true},
        {"two audio tracks taking each other's input",
         [](CompositorTest& t) {
             auto a = t.track(2, TrackType::Audio);
             // Neither track has a picture of its own, so following the loop must end with false.
             t.track(3, TrackType::Audio)->inputRoutingTarget = 2;
             a->inputRoutingTarget = 3;
             return a;
         },
         false},
        {"group of groups with an instrument at the bottom",
         [](CompositorTest& t) {
             auto g = t.track(10, TrackType::Group);
             auto h = t.track(11, TrackType::Group);
             // The first argument goes into the second: the instrument track 12 is in 11, and 11
             // is in 10.
             CompositorTest::group(h, g);
             CompositorTest::group(t.solidTrack(12, input), h);
             return g;
         },
         true},
        {"groups that contain each other",
         [](CompositorTest& t) {
             auto g = t.track(10, TrackType::Group);
             auto h = t.track(11, TrackType::Group);
             // A loop of groups also ends, with false, since no instrument is found on the way.
             CompositorTest::group(h, g);
             CompositorTest::group(g, h);
             return g;
         },
         false},
        {"return fed by an instrument track",
         [](CompositorTest& t) {
             // The send index is the place in the return list, so send 0 feeds the first return,
             // id 20.
             t.solidTrack(2, input)->sends[0] = 0.5f;
             return t.returnTrack(20);
         },
         true},
        {"return with no sender",
         [](CompositorTest& t) {
             t.solidTrack(2, input);
             return t.returnTrack(20);
         },
         false},
        {"return not in the return list",
         [](CompositorTest& t) {
             t.solidTrack(2, input)->sends[0] = 0.5f;
             // Made as a plain track and only then typed as a return, so it is not in the list and
             // no send can point to it.
             auto r = t.state->getOrCreateTrack(20);
             r->type = TrackType::Return;
             return r;
         },
         false},
        {"a return two input steps away counts without being examined",
         [](CompositorTest& t) {
             auto a = t.track(2, TrackType::Audio);
             a->inputRoutingTarget = 3;
             // The walk stops at return 20 and counts it as video, though the same unfed return
             // gives false when it is examined directly.
             t.track(3, TrackType::Audio)->inputRoutingTarget = 20;
             t.returnTrack(20); // nothing feeds it
             return a;
         },
         true},
        {"returns feeding each other count by the depth rule",
         [](CompositorTest& t) {
             auto r = t.returnTrack(20);
             // Return 21 feeds 20 through send 0, and 20 feeds 21 through send 1. Unlike the loops
             // of inputs and groups, this one ends with true.
             t.returnTrack(21)->sends[0] = 1;
             r->sends[1] = 1;
             return r;
         },
         true},
        {"master", [](CompositorTest& t) { return t.state->masterTrack; }, true},
    };
    for (const VideoCase& c : cases) {
        SCOPED_TRACE(c.name);
        newSet();
        const auto track = c.build(*this);
        // Reads the set alone, with no frame drawn; 0 is the depth at which the walk starts.
        EXPECT_EQ(LiveEngine::hasVideo(track, *state, 0), c.hasVideo);
    }
}

// In a frame, devices count only when one of them can draw: Live's own audio
// effects and instruments (no plugin), switched-off devices and racks of
// those give a track nothing to show, hence no buffer.
TEST_F(LiveEngineChainsTest, OnlyDevicesThatCanDrawCostTheTrackABuffer)
{
    // Builds a device with a role but no device class, so no plugin is found for it.
    const auto liveOwn = [this](DeviceRole role) {
        auto d = state->getOrCreateDevice(nextDeviceId++);
        d->role = role;
        d->isActive = true;
        return d;
    };
    struct DeviceCase {
        const char* name;
        // A function rather than a device, because it must run after newSet and once for each
        // track, so that the tracks do not share a device.
        std::function<std::shared_ptr<Device>()> device;
        bool buffer;
    };
    const DeviceCase cases[] = {
        {"Live's own audio effect", [&] { return liveOwn(DeviceRole::Effect); }, false},
        {"Live's own instrument", [&] { return liveOwn(DeviceRole::Instrument); }, false},
        {"a rack of Live's own effects",
         [&] { return rack(DeviceRole::Effect, {chain({liveOwn(DeviceRole::Effect)})}); }, false},
        {"a video effect switched off",
         [&] {
             auto d = affine(1.0f, 0.5f);
             d->isActive = false;
             return d;
         },
         false},
        {"a video effect", [&] { return affine(1.0f, 0.5f); }, true},
        {"a rack holding a video effect", [&] { return rack(DeviceRole::Effect, {chain({affine(1.0f, 0.5f)})}); },
         true},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        newSet();
        // Both kinds of track are in the same set, as the rule must hold for audio and MIDI alike.
        for (const TrackType type : {TrackType::Audio, TrackType::Midi}) {
            auto t = track(type == TrackType::Audio ? 2 : 3, type);
            addDevice(*t->deviceChain, c.device());
        }
        frame();
        // A buffer exists after the frame only if the track was drawn. The video effects have no
        // instrument before them, and still count.
        EXPECT_EQ(engine->findTrackBuffer(2) != nullptr, c.buffer) << "audio track";
        EXPECT_EQ(engine->findTrackBuffer(3) != nullptr, c.buffer) << "MIDI track";
    }
}
