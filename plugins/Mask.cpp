/*
 * Runs one shader pass over the input and the mask picture, but only when both exist and differ;
 * otherwise the input is copied or the output cleared.
 */
#include "plugins/Mask.h"

#include "plugins/ImageInputs.h"

using namespace plugin_params;
using kestrava::lumaweave::Fbo;

namespace {

const Spec parameters[] = {
    number("sidechaingain", 1.0f).asUniform("gain"),
    integer("invert").asUniform(),
};

} // namespace

Mask::Mask() : Effect(parameters, {"mask"}), pass("pass.vert", "mask.frag") {}

void Mask::render(const kestrava::foundation::live::TransportState&, std::shared_ptr<Fbo> input,
                  std::shared_ptr<Fbo> output, const ImageMap& images)
{
    const auto mask = image_inputs::matchingImage(images, "mask", output);
    if (!mask || mask == input || !input) {
        // With no input there is nothing to copy, so the output is cleared rather than left with
        // its earlier content.
        if (input)
            input->blit(output);
        else
            output->clear();
        return;
    }
    held().setUniforms(pass);
    image_inputs::passWith(pass, output, {{"tex0", input}, {"tex1", mask}});
}
