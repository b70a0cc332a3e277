#include "plugins/Pixelate.h"

#include "plugins/ParamReading.h"
#include "renderer/Helpers.h"

#include <algorithm>
#include <typeinfo>

using namespace plugin_values;

namespace {

// Amounts run from 0 (cells of half a pixel) to 1 (the largest cells);
// beyond 1 they stay at 1. Below -12 easing would overflow to minus infinity;
// the cells are far smaller than a pixel long before.
float eased(float amount)
{
    return easeOutExpo(std::clamp(amount, -12.0f, 1.0f));
}

} // namespace

Pixelate::Pixelate() : SinglePassEffect("pixelate.frag") {}

juce::String Pixelate::getTypeName() const
{
    return typeid(Pixelate*).name();
}

bool Pixelate::setParameter(const juce::String& name,
                            const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    static const FloatField<Pixelate> amounts[] = {
        {"xamount", &Pixelate::xAmount, 100.0f},
        {"yamount", &Pixelate::yAmount, 100.0f},
    };
    if (name == "interpolate")
        assignFlagOne(interpolate, *param);
    else if (name == "link")
        assignFlagOne(link, *param);
    else
        return assignFromTable(*this, amounts, name, *param);
    return true;
}

void Pixelate::render(const kestrava::foundation::live::TransportState& transport,
                      std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                      const ImageMap& images)
{
    if (xAmount <= 0.0f && yAmount <= 0.0f && input != nullptr) {
        input->blit(output);
        return;
    }
    SinglePassEffect::render(transport, input, output, images);
}

void Pixelate::setUniforms(kestrava::lumaweave::ShaderProcessor& shader)
{
    shader.setUniform("xamount", eased(xAmount));
    shader.setUniform("yamount", eased(link ? xAmount : yAmount));
    shader.setUniform("interpolate", int32_t(interpolate));
}

void Pixelate::setFrameUniforms(kestrava::lumaweave::ShaderProcessor& shader,
                                const kestrava::foundation::live::TransportState&, const ivec2& inputSize)
{
    shader.setUniform("size", inputSize);
}
