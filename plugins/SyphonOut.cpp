#include "plugins/SyphonOut.h"

#include "engine/VideoSyphonServer.h"
#include "foundation/Console.h"
#include "plugins/ParamReading.h"

#include <typeinfo>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleMessage;

juce::String SyphonOut::getTypeName() const { return typeid(SyphonOut*).name(); }

bool SyphonOut::setParameter(const juce::String& name, const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    if (name != "layer")
        return false;
    if (const auto value = plugin_values::readInt(*param)) {
        if (*value >= 0 && *value <= maxLayer)
            layer = *value;
        else
            Console::write(ConsoleMessage(kestrava::foundation::ConsoleWarning,
                                          "SyphonOut layer " + std::to_string(*value) + " is outside 0 to "
                                              + std::to_string(maxLayer) + "; the layer stays "
                                              + std::to_string(layer)));
    }
    return true;
}

void SyphonOut::render(const kestrava::foundation::live::TransportState&, std::shared_ptr<kestrava::lumaweave::Fbo> input,
                       std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap&)
{
    SyphonOutputRegistry::addToLayer(layer, input, 1.0f);
    input->blit(output, input->getBounds(), output->getBounds());
}
