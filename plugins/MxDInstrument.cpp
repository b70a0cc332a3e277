/*
 * Follows one published video stream: a reset or a discoverer change looks the stream up afresh by
 * the device's id, and render() draws its current texture, or nothing while there is none.
 */
#include "plugins/MxDInstrument.h"

#include "renderer/Helpers.h"

MxDInstrument::MxDInstrument() { manager->getDiscoverer().addChangeListener(this); }

MxDInstrument::~MxDInstrument()
{
    manager->getDiscoverer().removeChangeListener(this);
    input.reset();
}

std::string MxDInstrument::serverName(int64_t deviceId)
{
    // The id is printed as unsigned, so a negative one gives digits without a minus sign: -1
    // becomes 18446744073709551615.
    return "lumaweave_plugout_" + std::to_string(uint64_t(deviceId));
}

void MxDInstrument::openInput() { input = manager->getSyphonInput("Live", serverName(id)); }

void MxDInstrument::reset() { openInput(); }

void MxDInstrument::changeListenerCallback(juce::ChangeBroadcaster*) { openInput(); }

void MxDInstrument::render(NoteList, const kestrava::foundation::live::TransportState&,
                           std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap&)
{
    const auto texture = input ? input->getTexture() : nullptr;
    if (!texture)
        return;
    const auto rect = stretchRect(texture->getSize(), output->getSize(), ScaleToFit);
    blender.copy(output, texture, {rect.getWidth(), rect.getHeight()}, false, 1.0f);
}
