#include "plugins/Displacement.h"

#include "plugins/ImageInputs.h"
#include "plugins/ParamReading.h"

#include <typeinfo>

using namespace plugin_values;
using kestrava::lumaweave::Fbo;

namespace {

const char* const mapInput = "displacementMap";

// The map: the bound picture, else the track's own.
std::shared_ptr<Fbo> displacementMap(const ImageMap& images, const std::shared_ptr<Fbo>& input)
{
    const auto map = image_inputs::matchingImage(images, mapInput, input);
    return map ? map : input;
}

} // namespace

Displacement::Displacement() : pass("pass.vert", "displacement.frag") {}

juce::String Displacement::getTypeName() const
{
    return typeid(Displacement*).name();
}

bool Displacement::setParameter(const juce::String& name,
                                const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    if (name == "channel")
        assignInt(channel, *param);
    else if (name == "amount")
        assignFloat(amount, *param);
    else if (name == "angle") {
        if (const auto degrees = readFloat(*param))
            angle = *degrees / 57.295776f;
    } else if (name == "offset")
        assignFloat(offset, *param);
    else if (name == "wrapmode")
        assignFloat(wrapMode, *param);
    else if (name == "sidechains")
        bindSidechains(*param, {mapInput});
    else
        return false;
    return true;
}

void Displacement::render(const kestrava::foundation::live::TransportState&, std::shared_ptr<Fbo> input,
                          std::shared_ptr<Fbo> output, const ImageMap& images)
{
    pass.setUniform("channel", channel);
    pass.setUniform("amount", amount);
    pass.setUniform("offset", offset);
    pass.setUniform("angle", angle);
    pass.setUniform("wrapmode", wrapMode);
    pass.setUniform("texdim", input ? input->getSize() : output->getSize());
    image_inputs::passWith(pass, output, {{"tex0", input}, {"tex1", displacementMap(images, input)}});
}

DisplacementV2::DisplacementV2() : pass("pass.vert", "displacementV2.frag") {}

juce::String DisplacementV2::getTypeName() const
{
    return typeid(DisplacementV2*).name();
}

bool DisplacementV2::setParameter(const juce::String& name,
                                  const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    if (name == "channelx")
        assignInt(channel.x, *param);
    else if (name == "channely")
        assignInt(channel.y, *param);
    else if (name == "amountx")
        assignPercent(amount.x, *param);
    else if (name == "amounty")
        assignPercent(amount.y, *param);
    else if (name == "offsetx")
        assignPercent(offset.x, *param);
    else if (name == "offsety")
        assignPercent(offset.y, *param);
    else if (name == "wrapmode")
        assignInt(wrapMode, *param);
    else if (name == "sidechains")
        bindSidechains(*param, {mapInput});
    else
        return false;
    return true;
}

void DisplacementV2::render(const kestrava::foundation::live::TransportState&, std::shared_ptr<Fbo> input,
                            std::shared_ptr<Fbo> output, const ImageMap& images)
{
    pass.setUniform("channel", channel);
    pass.setUniform("amount", amount);
    pass.setUniform("offset", offset);
    pass.setUniform("wrapmode", wrapMode);
    image_inputs::passWith(pass, output, {{"tex0", input}, {"tex1", displacementMap(images, input)}});
}
