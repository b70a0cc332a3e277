#include "plugins/Blur.h"

#include "plugins/ParamReading.h"
#include "renderer/Helpers.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

using namespace plugin_values;
using kestrava::lumaweave::Renderer;

namespace {

// Each pair halves the width of the next, so pairs beyond this many add
// widths far below a pixel; the bound keeps a network value from ordering
// millions of passes (and 2^passes from overflowing).
constexpr int32_t maxPasses = 16;

} // namespace

Blur::Blur() : gaussian("pass.vert", "gaussian.frag") {}

juce::String Blur::getTypeName() const
{
    return typeid(Blur*).name();
}

bool Blur::setParameter(const juce::String& name, const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    static const FloatField<Blur> floats[] = {
        {"horiwidth", &Blur::horizontalWidth, 200.0f},
        {"vertwidth", &Blur::verticalWidth, 200.0f},
        {"luminanceThreshold", &Blur::luminanceThreshold, 100.0f},
        {"luminanceThresholdSoftness", &Blur::luminanceThresholdSoftness, 100.0f},
        // The same setting as "horiwidth": whichever arrives last in a frame wins.
        {"width", &Blur::horizontalWidth, 200.0f},
        {"gain", &Blur::gain},
        {"originalgain", &Blur::originalGain},
    };
    if (name == "link")
        assignFlagOne(link, *param);
    else if (name == "passes")
        assignInt(passes, *param);
    else if (name == "hiq")
        assignFlagOne(hiq, *param);
    else
        return assignFromTable(*this, floats, name, *param);
    return true;
}

void Blur::render(const kestrava::foundation::live::TransportState&, std::shared_ptr<kestrava::lumaweave::Fbo> input,
                  std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap&)
{
    if (input == nullptr) {
        output->clear();
        return;
    }
    ivec2 working = input->getSize();
    if (!hiq)
        working = {working.x / 3, working.y / 3};
    // A picture narrower than three pixels still blurs at one pixel.
    working = {std::max(working.x, 1), std::max(working.y, 1)};
    if (needsResize(scratchA, working) || needsResize(scratchB, working)) {
        scratchA = Renderer::get()->CreateFbo(working);
        scratchB = Renderer::get()->CreateFbo(working);
    }

    input->blit(scratchB);
    const int32_t pairs = std::min(passes, maxPasses);
    for (int32_t i = 0; i < pairs; ++i) {
        const float f = std::exp2(float(i - pairs));
        // The threshold applies once, on the way in.
        gaussian.setUniform("luminanceThreshold", i == 0 ? luminanceThreshold : 0.0f);
        gaussian.setUniform("luminanceThresholdSoftness", i == 0 ? luminanceThresholdSoftness : 0.0f);
        gaussian.setUniform("width", vec2{horizontalWidth * f, 0.0f});
        gaussian.setTexture("tex0", scratchB->getTexture());
        gaussian.process(scratchA);

        gaussian.setUniform("luminanceThreshold", 0.0f);
        gaussian.setUniform("luminanceThresholdSoftness", 0.0f);
        gaussian.setUniform("width", vec2{0.0f, (link ? horizontalWidth : verticalWidth) * f});
        gaussian.setTexture("tex0", scratchA->getTexture());
        gaussian.process(scratchB);
    }

    const vec2 outputSize{float(output->getWidth()), float(output->getHeight())};
    blender.copy(output, scratchB->getTexture(), outputSize, false, gain);
    if (originalGain > 0.0f)
        blender.add(output, input->getTexture(), outputSize, false, originalGain);
}
