#include "plugins/ExternalIn.h"

#include "plugins/ParamReading.h"
#include "platform/text/JuceText.h"
#include "renderer/Helpers.h"

#include <typeinfo>

using kestrava::foundation::live::DeviceParam;
using kestrava::lumaweave::Fbo;

namespace {
// A stretch mode from the device; other values leave the setting.
void assignStretchMode(int32_t& setting, const DeviceParam& param)
{
    if (const auto value = plugin_values::readInt(param); value && *value >= 0 && *value <= 3)
        setting = *value;
}
} // namespace

ExternalIn::ExternalIn() { manager->getDiscoverer().addChangeListener(this); }

ExternalIn::~ExternalIn()
{
    manager->getDiscoverer().removeChangeListener(this);
    input.reset();
}

juce::String ExternalIn::getTypeName() const { return typeid(ExternalIn*).name(); }

bool ExternalIn::setParameter(const juce::String& name, const std::shared_ptr<DeviceParam>& param)
{
    if (name == "input") {
        if (const auto value = plugin_values::readInt(*param); value && *value != mode) {
            releaseInput();
            mode = *value;
        }
    } else if (name == "syphonServer") {
        if (mode == SyphonInput)
            chooseSyphon(*param);
    } else if (name == "syphonStretchMode") {
        assignStretchMode(syphonStretchMode, *param);
    } else if (name == "captureStretchMode") {
        assignStretchMode(captureStretchMode, *param);
    } else if (name == "captureDevice") {
        if (mode == CaptureInput)
            chooseCapture(*param);
    } else if (name == "sidechains") {
        bindSidechains(*param, {"inputTrack"});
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
    if (mode == SyphonInput || mode == CaptureInput) {
        const auto texture = input ? input->getTexture() : nullptr;
        if (!texture)
            return;
        const int32_t stretch = mode == CaptureInput ? captureStretchMode : syphonStretchMode;
        const auto rect = stretchRect(texture->getSize(), output->getSize(), StretchMode(stretch));
        blender.copy(output, texture, {rect.getWidth(), rect.getHeight()}, false, 1.0f);
    } else if (mode == TrackInput) {
        const auto picture = imageOrFallback(images, "inputTrack", nullptr);
        if (!picture)
            return;
        const auto texture = picture->getTexture();
        blender.copy(output, texture, {float(texture->getWidth()), float(texture->getHeight())}, false, 1.0f);
    }
}
