// Which pass the layer blender runs for a mode, on float targets so that the
// values are exact: mode 0 adds, 1-27 are the mode passes, any other mode
// copies; a layer blended into its own target is read from a copy.
#include "engine/LayerBlender.h"
#include "renderer/Processors.h"
#include "tests/renderer/RendererTest.h"

using kestrava::lumaweave::Fbo;
using renderer_testing::RendererTest;

namespace {

class LayerBlenderTest : public RendererTest {
protected:
    std::shared_ptr<Fbo> filled(const vec4& colour)
    {
        auto fbo = renderer->CreateFloatFbo(size);
        kestrava::lumaweave::BlendProcessor().copy(fbo, solidTexture(size, colour), {float(size.x), float(size.y)},
                                                   false, 1.0f);
        return fbo;
    }

    const ivec2 size{4, 4};
};

TEST_F(LayerBlenderTest, ModesAndALayerBlendedIntoItself)
{
    LayerBlender blender;
    blender.setup();
    const vec4 base{0.2f, 0.1f, 0.3f, 0.5f};
    const vec4 layer{0.4f, 0.2f, 0.1f, 0.25f};
    struct Case {
        const char* name;
        int mode;
        float amount;
        bool intoItself;
        vec4 expected;
    };
    constexpr int alpha = 1, multiply = 6;
    const Case cases[] = {
        {"additive: base + layer x amount", 0, 0.5f, false, {0.4f, 0.2f, 0.35f, 0.625f}},
        {"additive into itself: doubled", 0, 1.0f, true, {0.4f, 0.2f, 0.6f, 1.0f}},
        // rgb = base + (layer - base) x amount x layer alpha; alpha = min(1, layer alpha + base alpha).
        {"Alpha pass", alpha, 1.0f, false, {0.25f, 0.125f, 0.25f, 0.75f}},
        {"Multiply pass into itself: base squared, weighted by its alpha", multiply, 1.0f, true,
         {0.12f, 0.055f, 0.195f, 1.0f}},
        {"a mode past the passes copies, whatever the amount", 28, 0.5f, false, layer},
        {"a negative mode copies too", -1, 0.0f, false, layer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = filled(base);
        blender.blend(c.intoItself ? target : filled(layer), target, c.mode, c.amount);
        EXPECT_PRED3(renderer_testing::nearVec, floatPixel(target, 1, 2), c.expected, 1e-5f);
    }
}

} // namespace
