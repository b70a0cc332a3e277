/*
 * Draws one outside picture, chosen by the input mode, into the track's output. Device messages
 * open or release a single input resource that streams and cameras take turns in, and render only
 * reads its texture. The mode has to be held before a stream or camera name counts, because names
 * are ignored in other modes. Separately, a reset or a change from the discoverer sends the device
 * fresh lists of both kinds of source.
 */
#include "plugins/ExternalIn.h"

#include "platform/text/JuceText.h"
#include "renderer/Helpers.h"

using kestrava::foundation::live::DeviceParam;
using kestrava::lumaweave::Fbo;

namespace {

constexpr plugin_params::Spec parameters[] = {
    plugin_params::integer("input", ExternalIn::NoInput),
    plugin_params::choice("syphonStretchMode", 0, 0, 3),
    plugin_params::choice("captureStretchMode", 0, 0, 3),
};

// Rows are found by name at compile time, so reordering the table keeps these right.
constexpr size_t Input = plugin_params::row(parameters, "input");
constexpr size_t SyphonStretchMode = plugin_params::row(parameters, "syphonStretchMode");
constexpr size_t CaptureStretchMode = plugin_params::row(parameters, "captureStretchMode");

} // namespace

ExternalIn::ExternalIn() : Instrument(parameters, {"inputTrack"}) { manager->getDiscoverer().addChangeListener(this); }

ExternalIn::~ExternalIn()
{
    // The manager is shared and can outlive this plugin; a listener left behind would be called
    // after its destruction.
    manager->getDiscoverer().removeChangeListener(this);
    input.reset();
}

void ExternalIn::parameterReceived(size_t entry, bool changed)
{
    // Another mode lets the open stream or camera go.
    if (entry == Input && changed)
        releaseInput();
}

// Both known names return true even when the mode does not match or the value is missing; false
// means the name is unknown here.
bool ExternalIn::setOtherParameter(const juce::String& name, const std::shared_ptr<DeviceParam>& param)
{
    const int32_t mode = held().integer(Input);
    if (name == "syphonServer") {
        if (mode == SyphonInput && param)
            chooseSyphon(*param);
    } else if (name == "captureDevice") {
        if (mode == CaptureInput && param)
            chooseCapture(*param);
    } else {
        return false;
    }
    return true;
}

void ExternalIn::releaseInput()
{
    input.reset();
    syphonApplication.clear();
    syphonServer.clear();
    captureDevice.clear();
}

void ExternalIn::chooseSyphon(const DeviceParam& param)
{
    const std::string application = param.getString(0, "").toStdString();
    if (application == "Off") {
        releaseInput();
        return;
    }
    const std::string server = param.getString(1, "").toStdString();
    // Reuse needs an input that is open and not ended, and both names equal. A null input falls
    // through, so a failed open is tried again although its names were stored.
    if (input && !input->hasEnded() && application == syphonApplication && server == syphonServer)
        return;
    input = manager->getSyphonInput(application, server);
    syphonApplication = application;
    syphonServer = server;
}

void ExternalIn::chooseCapture(const DeviceParam& param)
{
    const std::string name = param.getString(0, "").toStdString();
    if (name == "Off") {
        releaseInput();
        return;
    }
    if (input && !input->hasEnded() && name == captureDevice)
        return;
    input = manager->getDeviceInput(name);
    captureDevice = name;
}

void ExternalIn::reset() { sendLists(); }

void ExternalIn::changeListenerCallback(juce::ChangeBroadcaster*) { sendLists(); }

void ExternalIn::sendLists()
{
    std::vector<juce::OSCArgument> cameras;
    for (const auto& name : DeviceInputResource::availableDevices())
        cameras.emplace_back(platform::juceText(name));
    sendResponse("captureDevices", cameras);

    // Application and server alternate in one flat list, so two streams give four arguments.
    std::vector<juce::OSCArgument> servers;
    for (const auto& [application, server] : SyphonInputResource::availableServers()) {
        servers.emplace_back(platform::juceText(application));
        servers.emplace_back(platform::juceText(server));
    }
    sendResponse("syphonServers", servers);
}

void ExternalIn::render(NoteList, const kestrava::foundation::live::TransportState&, std::shared_ptr<Fbo> output,
                        const ImageMap& images)
{
    const int32_t mode = held().integer(Input);
    if (mode == SyphonInput || mode == CaptureInput) {
        // Without a texture the method returns before drawing and leaves the output as it was.
        const auto texture = input ? input->getTexture() : nullptr;
        if (!texture)
            return;
        // Streams and cameras each have their own stretch mode; only the size of the fitted
        // rectangle is passed on, not its position.
        const int32_t stretch = held().integer(mode == CaptureInput ? CaptureStretchMode : SyphonStretchMode);
        const auto rect = stretchRect(texture->getSize(), output->getSize(), StretchMode(stretch));
        blender.copy(output, texture, {rect.getWidth(), rect.getHeight()}, false, 1.0f);
    } else if (mode == TrackInput) {
        // A track's picture is copied at its own size, with no stretch mode applied.
        const auto picture = imageOrFallback(images, "inputTrack", nullptr);
        if (!picture)
            return;
        const auto texture = picture->getTexture();
        blender.copy(output, texture, {float(texture->getWidth()), float(texture->getHeight())}, false, 1.0f);
    }
}
