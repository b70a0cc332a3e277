#include "plugins/Mask.h"

#include "plugins/ImageInputs.h"
#include "plugins/ParamReading.h"

#include <typeinfo>

using namespace plugin_values;
using kestrava::lumaweave::Fbo;

Mask::Mask() : pass("pass.vert", "mask.frag") {}

juce::String Mask::getTypeName() const
{
    return typeid(Mask*).name();
}

bool Mask::setParameter(const juce::String& name, const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    if (name == "sidechaingain")
        assignFloat(gain, *param);
    else if (name == "invert")
        assignInt(invert, *param);
    else if (name == "sidechains")
        bindSidechains(*param, {"mask"});
    else
        return false;
    return true;
}

void Mask::render(const kestrava::foundation::live::TransportState&, std::shared_ptr<Fbo> input,
                  std::shared_ptr<Fbo> output, const ImageMap& images)
{
    const auto mask = image_inputs::matchingImage(images, "mask", output);
    if (!mask || mask == input || !input) {
        if (input)
            input->blit(output);
        else
            output->clear();
        return;
    }
    pass.setUniform("gain", gain);
    pass.setUniform("invert", invert);
    image_inputs::passWith(pass, output, {{"tex0", input}, {"tex1", mask}});
}
