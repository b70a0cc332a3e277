#include "plugins/Gradient.h"

#include "plugins/ParamReading.h"

#include <typeinfo>

using namespace plugin_values;

Gradient::Gradient() : SinglePassGenerator("gradient.frag") {}

juce::String Gradient::getTypeName() const
{
    return typeid(Gradient*).name();
}

bool Gradient::setParameter(const juce::String& name,
                            const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    float* const channels[] = {&colorA.x, &colorA.y, &colorA.z, &colorB.x, &colorB.y, &colorB.z};
    const char* const names[] = {"color1r", "color1g", "color1b", "color2r", "color2g", "color2b"};
    for (size_t i = 0; i < 6; ++i)
        if (name == names[i]) {
            assignFloat(*channels[i], *param);
            return true;
        }
    if (name != "type")
        return false;
    assignInt(type, *param);
    return true;
}

void Gradient::setUniforms(kestrava::lumaweave::ShaderProcessor& shader, const ivec2&)
{
    shader.setUniform("colorA", colorA);
    shader.setUniform("colorB", colorB);
    shader.setUniform("type", float(type));
}
