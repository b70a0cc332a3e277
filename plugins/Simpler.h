#pragma once
// The video sampler: one movie file played across Live's MIDI notes, as an
// audio sampler plays a sample. Live device "simpler", version 2. The device
// sends the file's "path" and the playback settings, which the sampler holds;
// it makes the file's asset, and once it has loaded a playback engine (Hap
// files: steered players; others: frames decoded ahead into the shared frame
// cache), which reads the settings. It tells the device how far the file is
// loaded ("state", percent, at most every 0.5 s and only when it changed) and
// which file with how many frames it plays ("frames").
// Main thread, inside the frame loop with the OpenGL context current.
#include "plugins/VideoPlugin.h"
#include "plugins/sampler/SimplerEngine.h"

#include <memory>

class SimplerAsset;

class Simpler : public Instrument {
public:
    Simpler();
    ~Simpler() override;

    // Keeps the file and engine, drops the playback state and sends "frames" again.
    void reset() override;
    // Empty before the first render with a path.
    std::shared_ptr<SimplerAsset> getAsset() const { return asset; }
    std::shared_ptr<SimplerEngine> getEngine() const { return engine; }

protected:
    void parameterReceived(size_t entry, bool changed) override;
    // "path": a file's path (or "none"), not a number. True for every name.
    bool setOtherParameter(const juce::String& name,
                           const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param) override;
    void render(NoteList notes, const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap& images) override;

private:
    std::shared_ptr<SimplerAsset> asset;
    std::shared_ptr<SimplerEngine> engine;
    bool framesSent = false;
    float lastState = 0.0f;
    float lastStateTime = 0.0f;
    double assetMadeTime = 0.0; // application clock seconds
    juce::String filePath;
};
