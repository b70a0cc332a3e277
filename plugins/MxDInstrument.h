#pragma once
// The video a Max for Live device renders and publishes from Live, shown on
// its track: the stream of application "Live" named "lumaweave_plugout_"
// followed by the device's Live id, fitted with its aspect ratio kept. It
// looks for that stream at each reset and whenever the input discoverer
// reports a change, so a stream published later shows up and one that went is
// let go. No parameters; notes are ignored. Live device "mxdinstrument",
// version 1. Main thread, context current.
#include "media/InputResourceManager.h"
#include "plugins/VideoPlugin.h"
#include "renderer/Processors.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <string>

class MxDInstrument : public Instrument, public juce::ChangeListener {
public:
    MxDInstrument();
    ~MxDInstrument() override;

    void reset() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    // The stream a device of that id publishes.
    static std::string serverName(int64_t deviceId);

protected:
    void render(NoteList notes, const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap& images) override;

private:
    void openInput();

    juce::SharedResourcePointer<InputResourceManager> manager;
    kestrava::lumaweave::BlendProcessor blender;
    std::shared_ptr<InputResource> input;
};
