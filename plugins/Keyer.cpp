#include "plugins/Keyer.h"

#include "plugins/ImageInputs.h"
#include "plugins/ParamReading.h"

#include <typeinfo>

using namespace plugin_values;
using kestrava::lumaweave::Fbo;
using kestrava::lumaweave::ShaderProcessor;

Keyer::Keyer()
    : lumaKey("pass.vert", "keyer.frag"),
      rgbKey("pass.vert", "rgbKeyer.frag"),
      hueKey("pass.vert", "hueKeyer.frag"),
      chromaKey("pass.vert", "chromaKeyer.frag")
{
}

juce::String Keyer::getTypeName() const
{
    return typeid(Keyer*).name();
}

bool Keyer::setParameter(const juce::String& name,
                         const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    // Selections outside the known ones leave the setting as it was.
    const auto assignChoice = [&](int32_t& setting, int32_t last) {
        if (const auto value = readInt(*param); value && *value >= 0 && *value <= last)
            setting = *value;
    };
    if (name == "keyerType")
        assignChoice(keyerType, 1);
    else if (name == "colorUsing")
        assignChoice(colorUsing, 2);
    else if (name == "lumaThreshold")
        assignPercent(lumaThreshold, *param);
    else if (name == "lumaSmoothing")
        assignPercent(lumaSmoothing, *param);
    else if (name == "lumaInvert")
        assignInt(lumaInvert, *param);
    else if (name == "colorKeyColor") {
        assignFloat(colorKeyColor.x, *param, 0);
        assignFloat(colorKeyColor.y, *param, 1);
        assignFloat(colorKeyColor.z, *param, 2);
    } else if (name == "colorSmoothing")
        assignPercent(colorSmoothing, *param);
    else if (name == "colorTolerance")
        assignPercent(colorTolerance, *param);
    else if (name == "sidechains")
        bindSidechains(*param, {"background", "fill"});
    else
        return false;
    return true;
}

void Keyer::render(const kestrava::foundation::live::TransportState&, std::shared_ptr<Fbo> input,
                   std::shared_ptr<Fbo> output, const ImageMap& images)
{
    auto background = image_inputs::matchingImage(images, "background", output);
    if (!background)
        background = getTransparentPlaceholder();
    auto fill = image_inputs::matchingImage(images, "fill", output);
    if (!fill)
        fill = input;

    ShaderProcessor* pass = &lumaKey;
    if (keyerType == 0) {
        lumaKey.setUniform("threshold", lumaThreshold);
        lumaKey.setUniform("smoothing", lumaSmoothing);
        lumaKey.setUniform("invert", lumaInvert);
    } else {
        pass = colorUsing == 0 ? &rgbKey : colorUsing == 1 ? &hueKey : &chromaKey;
        pass->setUniform("keyColor", colorKeyColor);
        pass->setUniform("smoothing", colorSmoothing);
        pass->setUniform("tolerance", colorTolerance);
    }
    image_inputs::passWith(*pass, output, {{"tex0", input}, {"tex1", background}, {"tex2", fill}});
}
