// The entry points the compositor runs plugins through: the image map built
// from a plugin's sidechains, the two placeholder pictures and their life.
#include "foundation/TapKey.h"
#include "plugins/VideoPlugin.h"
#include "tests/plugins/PluginGlTest.h"

using kestrava::foundation::tapKey;
using kestrava::foundation::live::DeviceParam;
using kestrava::foundation::live::Note;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::Fbo;

namespace {

// Keeps what render was handed so that a test can look at it after process returns.
class ProbeEffect : public Effect {
public:
    juce::String getTypeName() const override { return "ProbeEffect"; }
    bool setParameter(const juce::String& name, const std::shared_ptr<DeviceParam>& param) override
    {
        if (name != "sidechains")
            return false;
        // Names go by position: the first value binds "map", the second "background".
        bindSidechains(*param, {"map", "background"});
        return true;
    }

    ImageMap images;
    std::shared_ptr<Fbo> input, output;
    // Tells a call that never reached render from one that rendered with empty arguments.
    int renders = 0;

protected:
    void render(const TransportState&, std::shared_ptr<Fbo> in, std::shared_ptr<Fbo> out, const ImageMap& map) override
    {
        // These shared pointers keep the buffers alive until the next render or the end of the
        // probe, which is why the fixture drops the probes before the base class tears down.
        input = in;
        output = out;
        images = map;
        ++renders;
    }
};

// The counterpart for instruments, which get a list of notes where an effect gets an input
// picture.
class ProbeInstrument : public Instrument {
public:
    juce::String getTypeName() const override { return "ProbeInstrument"; }
    bool setParameter(const juce::String&, const std::shared_ptr<DeviceParam>&) override { return false; }

    NoteList notes;
    ImageMap images;

protected:
    void render(NoteList n, const TransportState&, std::shared_ptr<Fbo>, const ImageMap& map) override
    {
        notes = n;
        images = map;
    }
};

class VideoPluginTest : public plugin_testing::PluginGlTest {
protected:
    void TearDown() override
    {
        // Both plugins go first, and the placeholder pictures go with the last of them, before the
        // base class ends.
        effect.reset();
        instrument.reset();
        PluginGlTest::TearDown();
    }

    // Both probes exist from the construction of the fixture, before SetUp runs, so each test
    // starts with two living plugins. The test on the life of the placeholders counts on this.
    std::shared_ptr<ProbeEffect> effect = std::make_shared<ProbeEffect>();
    std::shared_ptr<ProbeInstrument> instrument = std::make_shared<ProbeInstrument>();
};

} // namespace

TEST_F(VideoPluginTest, TheImageMapHoldsOneEntryPerSidechainEvenWithoutAPicture)
{
    const auto input = renderer->CreateFbo({8, 4});
    const auto output = renderer->CreateFbo({8, 4});
    const auto drawnTap = renderer->CreateFbo({8, 4});
    const uint64_t drawnKey = tapKey(3, "Post FX");
    // One tap has a picture. The key for track 4 used below is left out on purpose.
    const TapBuffers taps{{drawnKey, drawnTap}};

    effect->process(TransportState(), input, output, taps);
    EXPECT_TRUE(effect->images.empty()) << "a plugin without image inputs";
    EXPECT_EQ(effect->input, input);
    EXPECT_EQ(effect->output, output);

    // Three kinds of binding: a key found in taps gives its picture, a key not found there gives a
    // null entry, and key 0 gives the opaque placeholder.
    effect->setSidechain(drawnKey, "drawn");
    effect->setSidechain(tapKey(4, "Post FX"), "missing");
    effect->setSidechain(0, "unbound");
    effect->process(TransportState(), input, output, taps);
    // Stops the test here if an entry is lacking, as at() would throw below.
    ASSERT_EQ(effect->images.size(), 3u);
    EXPECT_EQ(effect->images.at("drawn"), drawnTap);
    EXPECT_EQ(effect->images.at("missing"), nullptr) << "present with an empty picture, not left out";
    EXPECT_EQ(effect->images.at("unbound"), VideoPlugin::getOpaquePlaceholder());

    instrument->setSidechain(drawnKey, "drawn");
    // Notes are set before process, which passes them on to render.
    instrument->setNotes({std::make_shared<Note>(60, 100, TransportState())});
    instrument->process(TransportState(), output, taps);
    EXPECT_EQ(instrument->images.at("drawn"), drawnTap);
    ASSERT_EQ(instrument->notes.size(), 1u);
    EXPECT_EQ(instrument->notes[0]->noteNumber, 60);
}

TEST_F(VideoPluginTest, PlaceholdersFollowTheOutputSize)
{
    // The input may be null; the placeholders take their size from the output alone.
    effect->process(TransportState(), nullptr, renderer->CreateFbo({6, 3}), {});
    const auto opaque = VideoPlugin::getOpaquePlaceholder();
    const auto transparent = VideoPlugin::getTransparentPlaceholder();
    ASSERT_NE(opaque, nullptr);
    ASSERT_NE(transparent, nullptr);
    EXPECT_EQ(opaque->getSize(), (ivec2{6, 3}));
    // (5, 2) is the corner furthest from the origin in a 6 x 3 picture, so the fill has to reach
    // the full size. Opaque means black with full alpha.
    EXPECT_EQ(pixel(opaque, 5, 2), (testing_support::Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(pixel(transparent, 5, 2), (testing_support::Rgba8{0, 0, 0, 0}));

    // The output is a different buffer of equal size, and comparing pointers shows that the size
    // decides, not the buffer.
    effect->process(TransportState(), nullptr, renderer->CreateFbo({6, 3}), {});
    EXPECT_EQ(VideoPlugin::getOpaquePlaceholder(), opaque) << "same size: not remade";

    // The placeholders are shared by all plugins, so a call on the instrument replaces those the
    // effect made.
    instrument->process(TransportState(), renderer->CreateFbo({4, 4}), {});
    EXPECT_EQ(VideoPlugin::getOpaquePlaceholder()->getSize(), (ivec2{4, 4}));
    EXPECT_EQ(VideoPlugin::getTransparentPlaceholder()->getSize(), (ivec2{4, 4}));
    EXPECT_EQ(opaque->getSize(), (ivec2{6, 3})) << "an old placeholder stays alive while held";
}

TEST_F(VideoPluginTest, TheLastVideoPluginTakesThePlaceholdersWithIt)
{
    effect->process(TransportState(), nullptr, renderer->CreateFbo({2, 2}), {});
    // One of the two living plugins goes, which must not free pictures the other may still use.
    effect.reset();
    EXPECT_NE(VideoPlugin::getOpaquePlaceholder(), nullptr) << "the instrument still lives";
    instrument.reset();
    EXPECT_EQ(VideoPlugin::getOpaquePlaceholder(), nullptr);
    EXPECT_EQ(VideoPlugin::getTransparentPlaceholder(), nullptr);

    // With no plugin left the pictures are gone, and making a plugin is followed by a process call
    // because that call is what creates them.
    auto next = std::make_shared<ProbeEffect>();
    next->process(TransportState(), nullptr, renderer->CreateFbo({2, 2}), {});
    EXPECT_NE(VideoPlugin::getOpaquePlaceholder(), nullptr) << "made again by the next call";
}

TEST_F(VideoPluginTest, WithoutAnOutputNothingIsRendered)
{
    effect->process(TransportState(), renderer->CreateFbo({2, 2}), nullptr, {});
    instrument->process(TransportState(), nullptr, {});
    // The effect has an input picture here, so the missing output alone must keep render from
    // being called.
    EXPECT_EQ(effect->renders, 0);
}

TEST_F(VideoPluginTest, TheSidechainsParameterBindsIntTrackIdsToTheirPostFxTaps)
{
    auto param = std::make_shared<DeviceParam>("sidechains");
    // Track ids may be negative; -2 has to reach tapKey with its sign.
    param->values = {5, -2};
    EXPECT_TRUE(effect->setParameter("sidechains", param));
    EXPECT_EQ(effect->sidechains, (std::map<std::string, uint64_t>{{"map", tapKey(5, "Post FX")},
                                                                  {"background", tapKey(-2, "Post FX")}}));

    // The cases run in order on one effect, and each starts from the bindings the one before left:
    // {9} moves "map" from 5 to 9 while "background" stays at -2 from the first call.
    const struct {
        const char* name;
        std::vector<juce::var> values;
        uint64_t map, background;
    } cases[] = {
        {"a float or a text keeps the earlier binding", {5.0, "7"}, tapKey(5, "Post FX"), tapKey(-2, "Post FX")},
        {"a missing value keeps it too", {9}, tapKey(9, "Post FX"), tapKey(-2, "Post FX")},
        {"id 0 is a key like any other", {0, 0}, tapKey(0, "Post FX"), tapKey(0, "Post FX")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        param->values = c.values;
        // The parameter counts as taken even when its values cannot be used, so the return value
        // says nothing about whether a binding changed.
        EXPECT_TRUE(effect->setParameter("sidechains", param));
        EXPECT_EQ(effect->sidechains.at("map"), c.map);
        EXPECT_EQ(effect->sidechains.at("background"), c.background);
    }
}
