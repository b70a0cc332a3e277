/*
 * Displaces a picture by a map in one shader pass. A parameter table turns the device's values
 * into uniforms; render sends those first, then draws with the input as tex0 and the map as tex1.
 * Both versions pick the map through the same helper and have their own table and fragment shader.
 */
#include "plugins/Displacement.h"

#include "plugins/ImageInputs.h"

using namespace plugin_params;
using kestrava::lumaweave::Fbo;

namespace {

const char* const mapInput = "displacementMap";

// Channels: 0-3 red, green, blue, alpha; 4-7 the colour's length.
const Spec parameters[] = {
    integer("channel").asUniform(),
    number("amount").asUniform(),
    number("angle").over(57.295776f).asUniform(), // sent in degrees, used in radians
    number("offset", 0.5f).asUniform(),
    number("wrapmode").asUniform(),
};

// Paired rows fill the x and y parts of one shared uniform: an amountx sent as 50 becomes 0.5 in
// component 0 of amount.
const Spec parametersV2[] = {
    integer("channelx").asComponent("channel", 0),
    integer("channely").asComponent("channel", 1),
    number("amountx").percent().asComponent("amount", 0),
    number("amounty").percent().asComponent("amount", 1),
    number("offsetx", 0.5f).percent().asComponent("offset", 0),
    number("offsety", 0.5f).percent().asComponent("offset", 1),
    integer("wrapmode").asUniform(),
};

// The map: the bound picture, else the track's own.
std::shared_ptr<Fbo> displacementMap(const ImageMap& images, const std::shared_ptr<Fbo>& input)
{
    // A map whose size differs from the input's counts as missing, so the input displaces itself.
    // With no input the result is null, which samples as black.
    const auto map = image_inputs::matchingImage(images, mapInput, input);
    return map ? map : input;
}

} // namespace

Displacement::Displacement() : Effect(parameters, {mapInput}), pass("pass.vert", "displacement.frag") {}

void Displacement::render(const kestrava::foundation::live::TransportState&, std::shared_ptr<Fbo> input,
                          std::shared_ptr<Fbo> output, const ImageMap& images)
{
    held().setUniforms(pass);
    // The output's size stands in when there is no input to measure.
    pass.setUniform("texdim", input ? input->getSize() : output->getSize());
    image_inputs::passWith(pass, output, {{"tex0", input}, {"tex1", displacementMap(images, input)}});
}

DisplacementV2::DisplacementV2() : Effect(parametersV2, {mapInput}), pass("pass.vert", "displacementV2.frag") {}

void DisplacementV2::render(const kestrava::foundation::live::TransportState&, std::shared_ptr<Fbo> input,
                            std::shared_ptr<Fbo> output, const ImageMap& images)
{
    held().setUniforms(pass);
    image_inputs::passWith(pass, output, {{"tex0", input}, {"tex1", displacementMap(images, input)}});
}
