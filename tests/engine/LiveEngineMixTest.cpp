// The master picture of small sets against values worked out by hand from
// Live's mixer rules: fader opacity, mute and solo, crossfader, blend modes,
// groups and returns fed by sends. Track pictures are solid colours; the
// master starts transparent black and every blend into it is one formula.
#include "tests/engine/CompositorTest.h"

#include <functional>
#include <limits>

using namespace compositor_testing;

namespace {

struct MixCase {
    const char* name;
    std::function<void(CompositorTest&)> build;
    vec4 master;
};

class LiveEngineMixTest : public CompositorTest {
protected:
    void expectMaster(const std::vector<MixCase>& cases)
    {
        for (const MixCase& c : cases) {
            SCOPED_TRACE(c.name);
            newSet();
            c.build(*this);
            frame();
            EXPECT_PRED3(renderer_testing::nearVec, masterPixel(), c.master, tolerance);
            defaultBlendMode = 0;
        }
    }

};

// Settings of a track through a Properties device.
void setting(CompositorTest& t, const std::shared_ptr<Track>& track,
             std::initializer_list<std::pair<const char*, juce::var>> settings)
{
    t.addDevice(*track->deviceChain, t.properties(settings));
}

} // namespace

// Additive (mode 0, the default) adds colour and alpha times the amount; the
// amount is the crossfader gain times min(1, volume / 0.8).
TEST_F(LiveEngineMixTest, FadersMuteSoloAndCrossfader)
{
    using T = CompositorTest;
    expectMaster({
        {"one track at 0 dB", [](T& t) { t.solidTrack(2, {0.8f, 0.4f, 0, 1}); }, {0.8f, 0.4f, 0, 1}},
        {"fader 0.4 gives opacity 0.5",
         [](T& t) { t.solidTrack(2, {0.8f, 0.4f, 0, 1})->volume = 0.4f; },
         {0.4f, 0.2f, 0, 0.5f}},
        {"fader not linked: opacity 1",
         [](T& t) {
             auto a = t.solidTrack(2, {0.8f, 0.4f, 0, 1});
             a->volume = 0.4f;
             setting(t, a, {{"linkvolume", 0}});
         },
         {0.8f, 0.4f, 0, 1}},
        {"two tracks add",
         [](T& t) {
             t.solidTrack(2, {0.6f, 0, 0, 1});
             t.solidTrack(3, {0, 0.4f, 0.2f, 1})->volume = 0.4f;
         },
         {0.6f, 0.2f, 0.1f, 1}},
        {"muted track left out",
         [](T& t) {
             t.solidTrack(2, {0.6f, 0, 0, 1})->muted = true;
             t.solidTrack(3, {0, 0.4f, 0, 1});
         },
         {0, 0.4f, 0, 1}},
        {"muted and soloed is mixed",
         [](T& t) {
             auto a = t.solidTrack(2, {0.6f, 0, 0, 1});
             a->muted = a->solo = true;
             t.solidTrack(3, {0, 0.4f, 0, 1});
         },
         {0.6f, 0.4f, 0, 1}},
        {"muted via solo left out",
         [](T& t) {
             t.solidTrack(2, {0.6f, 0, 0, 1})->mutedViaSolo = true;
             t.solidTrack(3, {0, 0.4f, 0, 1});
         },
         {0, 0.4f, 0, 1}},
        {"mutevideo left out",
         [](T& t) {
             setting(t, t.solidTrack(2, {0.6f, 0, 0, 1}), {{"mutevideo", 1}});
             t.solidTrack(3, {0, 0.4f, 0, 1});
         },
         {0, 0.4f, 0, 1}},
        {"linear crossfader at 0.5: A at 0.5, B at 1",
         [](T& t) {
             t.state->masterTrack->crossfader = 0.5f;
             t.solidTrack(2, {0.8f, 0, 0, 1})->crossfadeAssign = kestrava::foundation::live::CrossfadeAssign::A;
             t.solidTrack(3, {0, 0.8f, 0, 1})->crossfadeAssign = kestrava::foundation::live::CrossfadeAssign::B;
         },
         {0.4f, 0.8f, 0, 1}},
        {"equal-power crossfader at 0.5: A at 0.25, B at 0.75",
         [](T& t) {
             t.engine->setCrossfadeEqualPower(true);
             t.state->masterTrack->crossfader = 0.5f;
             t.solidTrack(2, {0.8f, 0, 0, 1})->crossfadeAssign = kestrava::foundation::live::CrossfadeAssign::A;
             t.solidTrack(3, {0, 0.8f, 0, 1})->crossfadeAssign = kestrava::foundation::live::CrossfadeAssign::B;
         },
         {0.2f, 0.6f, 0, 1}},
        {"nothing audible: transparent black",
         [](T& t) { t.solidTrack(2, {0.8f, 0, 0, 1})->muted = true; },
         {0, 0, 0, 0}},
    });
}

// The second track is laid over the first: rgb = base + (result - base) x
// amount x layer alpha; alpha = min(1, layer alpha + base alpha).
TEST_F(LiveEngineMixTest, BlendModes)
{
    using T = CompositorTest;
    const auto twoLayers = [](vec4 base, vec4 layer, const char* mode, float volume) {
        return [=](T& t) {
            t.solidTrack(2, base);
            auto top = t.solidTrack(3, layer);
            top->volume = volume;
            setting(t, top, {{"blendmode", mode}});
        };
    };
    expectMaster({
        {"Multiply: b x s", twoLayers({0.8f, 0.6f, 0.4f, 1}, {0.5f, 0.5f, 1, 1}, "Multiply", 0.85f),
         {0.4f, 0.3f, 0.4f, 1}},
        {"Alpha at amount 0.5: halfway", twoLayers({0, 0.8f, 0, 1}, {0.8f, 0, 0, 1}, "Alpha", 0.4f),
         {0.4f, 0.4f, 0, 1}},
        {"Screen: 1 - (1 - b)(1 - s)", twoLayers({0.4f, 0.4f, 0.4f, 1}, {0.6f, 0.2f, 0, 1}, "Screen", 0.85f),
         {0.76f, 0.52f, 0.4f, 1}},
        {"Difference: |b - s|", twoLayers({0.8f, 0.2f, 0.4f, 1}, {0.2f, 0.6f, 0.4f, 1}, "Difference", 0.85f),
         {0.6f, 0.4f, 0, 1}},
        {"lower-case name of a mode above 2 is no name: default (additive)",
         twoLayers({0.4f, 0, 0, 1}, {0, 0.4f, 0, 1}, "screen", 0.85f), {0.4f, 0.4f, 0, 1}},
    });
}

// On float buffers a mode pass keeps the full precision: values between two
// 8-bit steps come out exact.
TEST_F(LiveEngineMixTest, BlendModesKeepFloatPrecision)
{
    setting(*this, state->masterTrack, {{"use32bitfbos", 1}});
    setting(*this, solidTrack(2, {0.1f, 0.3f, 0.5f, 1}), {{"use32bitfbos", 1}});
    auto top = solidTrack(3, {0.3015f, 0.1015f, 0.7015f, 1});
    setting(*this, top, {{"use32bitfbos", 1}, {"blendmode", "Average"}});
    frame();
    ASSERT_TRUE(master()->isFloat());
    const vec4 shown = floatPixel(master(), size.x / 2, size.y / 2);
    EXPECT_PRED3(renderer_testing::nearVec, shown, (vec4{0.20075f, 0.20075f, 0.60075f, 1}), 1e-5f);
}

// A mode pass holds no picture after it: a track nobody draws any more frees
// its buffers at the end of the frame.
TEST_F(LiveEngineMixTest, AModePassLetsGoOfItsPictures)
{
    solidTrack(2, {0.1f, 0.3f, 0.5f, 1});
    auto top = solidTrack(3, {0.3f, 0.1f, 0.7f, 1});
    setting(*this, top, {{"blendmode", "Average"}});
    frame();
    std::weak_ptr<kestrava::lumaweave::Texture> pictures[2];
    {
        const auto buffer = engine->findTrackBuffer(3);
        ASSERT_NE(buffer, nullptr);
        pictures[0] = buffer->toBuffer()->getTexture();
        pictures[1] = buffer->fromBuffer()->getTexture();
    }
    top->muted = true;
    frame();
    ASSERT_EQ(engine->findTrackBuffer(3), nullptr);
    for (const auto& picture : pictures)
        EXPECT_TRUE(picture.expired());
}

// Sends arrive from the network as any float: on float buffers a wild one
// must neither overflow nor turn the return and the master into NaN.
TEST_F(LiveEngineMixTest, WildSendsAreClampedOrDropped)
{
    struct SendCase {
        const char* name;
        float send;
        int sendType; // 0 pre-fader, 1 post-fader
        vec4 master;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const SendCase cases[] = {
        {"1e30: full", 1e30f, 0, {0.8f, 0.4f, 0, 1}},
        {"inf: dropped", inf, 0, {0, 0, 0, 0}},
        {"NaN: dropped", std::numeric_limits<float>::quiet_NaN(), 0, {0, 0, 0, 0}},
        {"-1: dropped", -1.0f, 0, {0, 0, 0, 0}},
        {"inf after a closed fader: dropped", inf, 1, {0, 0, 0, 0}},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.name);
        newSet();
        setting(*this, state->masterTrack, {{"use32bitfbos", 1}});
        auto a = solidTrack(2, {0.8f, 0.4f, 0, 1});
        a->volume = 0.0f; // only the send reaches the master
        a->sends[0] = c.send;
        setting(*this, a, {{"use32bitfbos", 1}});
        setting(*this, returnTrack(20), {{"use32bitfbos", 1}, {"returnsendtype", c.sendType}});
        frame();
        EXPECT_PRED3(renderer_testing::nearVec, floatPixel(master(), size.x / 2, size.y / 2), c.master, 1e-5f);
    }
}

// A group mixes its children into its own buffer (each with its own fader)
// and is then mixed with its fader; returns mix what the tracks send them.
TEST_F(LiveEngineMixTest, GroupsAndReturns)
{
    using T = CompositorTest;
    expectMaster({
        {"group at opacity 0.5 holding red and blue",
         [](T& t) {
             auto g = t.track(10, TrackType::Group);
             g->volume = 0.4f;
             T::group(t.solidTrack(11, {0.8f, 0, 0, 1}), g);
             T::group(t.solidTrack(12, {0, 0, 0.8f, 1}), g);
         },
         {0.4f, 0, 0.4f, 0.5f}},
        {"group found by position when the surface reports no group ids",
         [](T& t) {
             auto g = t.track(10, TrackType::Group);
             g->volume = 0.4f;
             for (int64_t id : {11, 12}) {
                 auto c = t.solidTrack(id, id == 11 ? vec4{0.8f, 0, 0, 1} : vec4{0, 0, 0.8f, 1});
                 T::group(c, g);
                 c->groupTrack = 0;
             }
         },
         {0.4f, 0, 0.4f, 0.5f}},
        {"a grouped track routed to the master is blended before its group",
         [](T& t) {
             auto g = t.track(10, TrackType::Group);
             setting(t, g, {{"blendmode", "Alpha"}});
             T::group(t.solidTrack(11, {0.8f, 0, 0, 1}), g);
             auto direct = t.solidTrack(12, {0, 0, 0.8f, 1});
             T::group(direct, g);
             direct->outputRoutingType = 0;
             setting(t, direct, {{"blendmode", "Alpha"}});
         },
         {0.8f, 0, 0, 1}},
        {"post-fader send: send x min(1, volume / 0.8)",
         [](T& t) {
             auto a = t.solidTrack(2, {0.8f, 0.4f, 0, 1});
             a->volume = 0.4f;
             a->sends[0] = 0.5f;
             t.returnTrack(20);
         },
         // track at 0.5 (0.4, 0.2, 0, 0.5) + return holding the track at 0.25
         {0.6f, 0.3f, 0, 0.75f}},
        {"pre-fader send: the send level alone",
         [](T& t) {
             auto a = t.solidTrack(2, {0.8f, 0.4f, 0, 1});
             a->volume = 0.4f;
             a->sends[0] = 0.5f;
             setting(t, t.returnTrack(20), {{"returnsendtype", 0}});
         },
         {0.8f, 0.4f, 0, 1}},
        {"a track muted via solo still sends",
         [](T& t) {
             auto a = t.solidTrack(2, {0.8f, 0.4f, 0, 1});
             a->mutedViaSolo = true;
             a->sends[0] = 0.5f;
             t.returnTrack(20);
         },
         {0.4f, 0.2f, 0, 0.5f}},
        {"a muted group silences the sends of its tracks",
         [](T& t) {
             auto g = t.track(10, TrackType::Group);
             g->muted = true;
             auto c = t.solidTrack(11, {0.8f, 0, 0, 1});
             T::group(c, g);
             c->sends[0] = 0.5f;
             auto other = t.solidTrack(12, {0, 0.4f, 0, 1});
             other->sends[0] = 0.5f;
             t.returnTrack(20);
         },
         {0, 0.6f, 0, 1}},
        {"second return: send index 1",
         [](T& t) {
             auto a = t.solidTrack(2, {0.8f, 0.4f, 0, 1});
             a->muted = a->solo = true;
             a->mutedViaSolo = true;
             a->sends[1] = 0.25f;
             t.returnTrack(20);
             t.returnTrack(21);
         },
         {0.2f, 0.1f, 0, 0.25f}},
    });
}

// Return A takes a send from return B, listed after it: A mixes B's picture
// of the previous frame, so returns can feed each other without recursion.
TEST_F(LiveEngineMixTest, AReturnMixesALaterReturnsPreviousPicture)
{
    auto a = returnTrack(20);
    auto b = returnTrack(21);
    a->muted = true; // only B reaches the master
    b->sends[0] = 1.0f;
    auto source = solidTrack(2, {0.8f, 0, 0, 1});
    source->mutedViaSolo = true;
    source->sends[1] = 1.0f;
    frame();
    auto picture = [&](int64_t id) {
        const auto p = pixel(engine->findTrackBuffer(id)->toBuffer(), 0, 0);
        return vec4{p.r / 255.0f, p.g / 255.0f, p.b / 255.0f, p.a / 255.0f};
    };
    // B did not exist when A asked for it: a new buffer is opaque black.
    EXPECT_PRED3(renderer_testing::nearVec, picture(20), (vec4{0, 0, 0, 1}), tolerance);
    frame();
    EXPECT_PRED3(renderer_testing::nearVec, picture(20), (vec4{0.8f, 0, 0, 1}), tolerance);

    source->deviceChain->devices[0]->getOrCreateParam("colour")->values = {0, 0.8, 0, 1};
    frame();
    EXPECT_PRED3(renderer_testing::nearVec, picture(21), (vec4{0, 0.8f, 0, 1}), tolerance);
    EXPECT_PRED3(renderer_testing::nearVec, picture(20), (vec4{0.8f, 0, 0, 1}), tolerance) << "B one frame late";
}

// A peer may name thousands of returns in one message. Only the returns a
// send can reach are looked at, and of those only the ones something feeds
// get a buffer and a pass.
TEST_F(LiveEngineMixTest, ThousandsOfReturnsCostOnlyTheOnesFed)
{
    std::vector<int64_t> ids;
    for (int64_t i = 0; i < 13000; ++i)
        ids.push_back(100000 + i);
    state->setReturnTracks(ids);
    for (const auto& r : state->returnTracks) {
        r->outputRoutingType = 0;
        r->volume = 0.85f;
    }
    auto source = solidTrack(2, {0.25f, 0, 0, 1});
    source->sends[1] = 1.0f;
    frame();
    EXPECT_FALSE(engine->findTrackBuffer(100000)) << "nothing feeds return A";
    ASSERT_TRUE(engine->findTrackBuffer(100001));
    for (int64_t id : {100002, 100015, 100016, 112999})
        EXPECT_FALSE(engine->findTrackBuffer(id)) << id;
    // The track and return B, each at full amount, added over black.
    EXPECT_PRED3(renderer_testing::nearVec, masterPixel(), (vec4{0.5f, 0, 0, 1}), tolerance);
}

// Routings, groups, inputs and sends from the peer may loop, and nests may be
// deep. Every walk ends, the frame is drawn, and a plain track beside the loop
// reaches the master.
TEST_F(LiveEngineMixTest, LoopsAndDeepNestsFromThePeerEndAndTheFrameIsDrawn)
{
    using T = CompositorTest;
    // An audio track with a pass-through effect: it counts as having video,
    // so the compositor draws it and follows its input.
    const auto monitoring = [](T& t, int64_t id, int64_t source) {
        auto a = t.track(id, TrackType::Audio);
        t.addDevice(*a->deviceChain, t.affine(1, 0));
        a->inputRoutingType = 1;
        a->currentMonitoringState = 0;
        a->inputRoutingTarget = source;
        a->inputRoutingChannel = "Post FX";
        return a;
    };
    const auto plain = [](T& t) { t.solidTrack(9, {0, 0.4f, 0, 1}); };
    const vec4 plainOnly{0, 0.4f, 0, 1};
    expectMaster({
        {"a track that takes its own picture",
         [&](T& t) {
             monitoring(t, 2, 2);
             plain(t);
         },
         plainOnly},
        {"two tracks that take each other's picture",
         [&](T& t) {
             monitoring(t, 2, 3);
             monitoring(t, 3, 2);
             plain(t);
         },
         plainOnly},
        {"groups that contain each other",
         [&](T& t) {
             auto g = t.track(10, TrackType::Group);
             auto h = t.track(11, TrackType::Group);
             t.addDevice(*g->deviceChain, t.affine(1, 0));
             t.addDevice(*h->deviceChain, t.affine(1, 0));
             g->groupTrack = h->id;
             g->outputRoutingType = 5;
             h->groupTrack = g->id;
             h->outputRoutingType = 5;
             plain(t);
         },
         plainOnly},
        {"a group that contains itself",
         [&](T& t) {
             auto g = t.track(10, TrackType::Group);
             t.addDevice(*g->deviceChain, t.affine(1, 0));
             g->groupTrack = g->id;
             g->outputRoutingType = 5;
             plain(t);
         },
         plainOnly},
        {"groups whose outputs lead into each other",
         [&](T& t) {
             auto g = t.track(10, TrackType::Group);
             auto h = t.track(11, TrackType::Group);
             g->outputRoutingType = h->outputRoutingType = 1;
             g->outputRoutingTarget = h->id;
             h->outputRoutingTarget = g->id;
             auto c = t.solidTrack(12, {0.8f, 0, 0, 1});
             T::group(c, g);
             c->sends[0] = 0.5f;
             t.returnTrack(20)->muted = true;
             plain(t);
         },
         plainOnly},
        {"a track routed into itself",
         [&](T& t) {
             auto a = t.solidTrack(2, {0.8f, 0, 0, 1});
             a->outputRoutingType = 1;
             a->outputRoutingTarget = a->id;
             plain(t);
         },
         plainOnly},
        {"an input through a return that the track itself feeds",
         [&](T& t) {
             auto a = monitoring(t, 2, 20);
             a->outputRoutingType = 1;
             a->outputRoutingTarget = 999; // nowhere: it only sends
             a->sends[0] = 1.0f;
             t.returnTrack(20)->muted = true;
             plain(t);
         },
         plainOnly},
        {"returns sending to each other",
         [&](T& t) {
             t.returnTrack(20)->sends[1] = 1.0f;
             t.returnTrack(21)->sends[0] = 1.0f;
             plain(t);
         },
         plainOnly},
        {"a chain of 100 tracks, each taking the next one's input",
         [&](T& t) {
             for (int64_t id = 100; id < 200; ++id) {
                 auto a = monitoring(t, id, id + 1);
                 a->outputRoutingType = id == 100 ? 0 : 1; // only the first reaches the master
                 a->outputRoutingTarget = 999;
             }
             plain(t);
         },
         plainOnly},
        {"100 effect racks nested in each other around a pass-through effect",
         [&](T& t) {
             auto nest = t.affine(1, 0);
             for (int level = 0; level < 100; ++level)
                 nest = t.rack(DeviceRole::Effect, {t.chain({nest})});
             t.addDevice(*t.solidTrack(9, {0, 0.4f, 0, 1})->deviceChain, nest);
         },
         plainOnly},
        {"a return sending to itself mixes its own picture once more",
         [&](T& t) {
             auto r = t.returnTrack(20);
             r->sends[0] = 0.5f;
             t.solidTrack(9, {0, 0.4f, 0, 1})->sends[0] = 1.0f;
         },
         // return: 0.4 + 0.4 x 0.5, plus the track itself
         {0, 1.0f, 0, 1}},
    });
}
