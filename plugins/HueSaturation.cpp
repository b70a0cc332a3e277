#include "plugins/HueSaturation.h"

#include "plugins/ParamReading.h"

#include <typeinfo>

using namespace plugin_values;

HueSaturation::HueSaturation() : SinglePassEffect("hueSaturation.frag") {}

juce::String HueSaturation::getTypeName() const
{
    return typeid(HueSaturation*).name();
}

bool HueSaturation::setParameter(const juce::String& name,
                                 const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    if (name == "hue")
        assignFloat(hue, *param);
    else if (name == "saturation")
        assignFloat(saturation, *param);
    else
        return false;
    return true;
}

void HueSaturation::setUniforms(kestrava::lumaweave::ShaderProcessor& shader)
{
    shader.setUniform("hue", hue);
    shader.setUniform("saturation", saturation);
}
