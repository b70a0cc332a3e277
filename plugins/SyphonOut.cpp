/*
 * Hands the incoming picture to the output registry under the held layer number, then copies it to
 * the effect's own output so the chain goes on. A layer outside the range is reported on the
 * console and changes nothing.
 */
#include "plugins/SyphonOut.h"

#include "foundation/Console.h"
#include "media/VideoSyphonServer.h"

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleMessage;
using namespace plugin_params;

namespace {

constexpr Spec parameters[] = {
    choice("layer", 0, 0, SyphonOut::maxLayer),
};

constexpr size_t Layer = row(parameters, "layer");

} // namespace

SyphonOut::SyphonOut() : Effect(parameters) {}

int32_t SyphonOut::getLayer() const { return held().integer(Layer); }

// Runs after the value has been read and refused, so getLayer already gives the layer that stays
// in force.
void SyphonOut::choiceRefused(size_t, int32_t value)
{
    Console::write(ConsoleMessage(kestrava::foundation::ConsoleWarning,
                                  "SyphonOut layer " + std::to_string(value) + " is outside 0 to "
                                      + std::to_string(maxLayer) + "; the layer stays "
                                      + std::to_string(getLayer())));
}

void SyphonOut::render(const kestrava::foundation::live::TransportState&, std::shared_ptr<kestrava::lumaweave::Fbo> input,
                       std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap&)
{
    SyphonOutputRegistry::addToLayer(getLayer(), input, 1.0f);
    input->blit(output, input->getBounds(), output->getBounds());
}
