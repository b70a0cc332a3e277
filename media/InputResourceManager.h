#pragma once
// Shares live inputs among the plugins that show them: one camera input per
// device name and one stream input per (application, server) pair, cached
// weakly, so a source is open exactly as long as some plugin holds it. A
// cached input whose source has ended is not handed out again: asking anew
// opens the source afresh (a camera plugged back in, a server published again).
//
// The discoverer broadcasts (on the message thread, once however many changes
// arrived before delivery) when a camera is connected or disconnected, when
// a video source is announced, changed or retired, and when PipeWire went
// away or came back (it follows the new session: every list is sent again).
//
// Reached through juce::SharedResourcePointer<InputResourceManager>: made with
// the first holder, destroyed with the last. Main thread only.
#include "media/DeviceInputResource.h"
#include "media/SyphonInputResource.h"

#include <juce_events/juce_events.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

class AbstractInputResourceDiscoverer : public juce::ChangeBroadcaster {
public:
    ~AbstractInputResourceDiscoverer() override = default;
};

// Listens to the PipeWire directory and the capture back-end's hot-plug, and
// looks twice a second whether the directory's session is still there.
class InputResourceDiscoverer : public AbstractInputResourceDiscoverer, private juce::Timer {
public:
    InputResourceDiscoverer();
    ~InputResourceDiscoverer() override;

private:
    void timerCallback() override;
    void followSession();

    std::shared_ptr<platform::PipeWireDirectory> directory;
    int directoryToken = 0;
    std::shared_ptr<platform::CaptureBackend> capture;
    int captureToken = 0;
};

class InputResourceManager {
public:
    InputResourceManager();

    AbstractInputResourceDiscoverer& getDiscoverer() { return *discoverer; }
    // Empty on failure, after the console error "Could not open device "NAME"".
    std::shared_ptr<DeviceInputResource> getDeviceInput(const std::string& name);
    // Empty on failure, after the console error
    // "Could not open Syphon Server "APP - SERVER"".
    std::shared_ptr<SyphonInputResource> getSyphonInput(const std::string& appName, const std::string& serverName);

private:
    std::shared_ptr<InputResourceDiscoverer> discoverer;
    std::map<std::string, std::weak_ptr<DeviceInputResource>> deviceInputs;
    std::map<std::pair<std::string, std::string>, std::weak_ptr<SyphonInputResource>> syphonInputs;
};
