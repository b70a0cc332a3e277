#pragma once
// A picture from outside the device chain on a track: another track's "Post
// FX" picture (input mode 0), another program's video stream (1) or a camera
// (2); mode 3, the start, shows nothing. Notes are ignored. The plugin keeps
// its device told of the cameras ("captureDevices") and streams
// ("syphonServers") present: at each reset and whenever the input
// discoverer reports a change. Live device "externalIn", version 1.
//
// A chosen stream or camera is opened once and kept while the device repeats
// the choice; one that failed to open, or whose source ended, is tried again
// at the next delivery (every frame). Main thread, context current.
#include "media/InputResourceManager.h"
#include "plugins/VideoPlugin.h"
#include "renderer/Processors.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <string>

class ExternalIn : public Instrument, public juce::ChangeListener {
public:
    ExternalIn();
    ~ExternalIn() override;

    void reset() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    enum InputMode : int32_t { TrackInput = 0, SyphonInput = 1, CaptureInput = 2, NoInput = 3 };

protected:
    void parameterReceived(size_t entry, bool changed) override;
    // The chosen stream ("syphonServer": application and name) and camera
    // ("captureDevice"): names, not numbers, read only in their mode.
    bool setOtherParameter(const juce::String& name,
                           const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param) override;
    void render(NoteList notes, const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap& images) override;

private:
    void sendLists();
    void releaseInput();
    void chooseSyphon(const kestrava::foundation::live::DeviceParam& param);
    void chooseCapture(const kestrava::foundation::live::DeviceParam& param);

    juce::SharedResourcePointer<InputResourceManager> manager;
    kestrava::lumaweave::BlendProcessor blender;
    std::string syphonApplication;
    std::string syphonServer;
    std::string captureDevice;
    std::shared_ptr<InputResource> input;
};
