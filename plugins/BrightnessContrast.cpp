#include "plugins/BrightnessContrast.h"

#include "plugins/ParamReading.h"

#include <typeinfo>

using namespace plugin_values;

BrightnessContrast::BrightnessContrast() : SinglePassEffect("brightnessContrast.frag") {}

juce::String BrightnessContrast::getTypeName() const
{
    return typeid(BrightnessContrast*).name();
}

bool BrightnessContrast::setParameter(const juce::String& name,
                                      const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    if (name == "brightness")
        assignFloat(brightness, *param);
    else if (name == "contrast")
        assignFloat(contrast, *param);
    else
        return false;
    return true;
}

void BrightnessContrast::setUniforms(kestrava::lumaweave::ShaderProcessor& shader)
{
    shader.setUniform("brightness", brightness);
    shader.setUniform("contrast", contrast);
}
