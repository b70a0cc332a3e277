#pragma once
// The video sampler: one movie file played across Live's MIDI notes, as an
// audio sampler plays a sample. Live device "simpler", version 2. The device
// sends the file's "path" and the playback settings; the sampler makes the
// file's asset, and once it has loaded a playback engine (Hap files: steered
// players; others: frames decoded ahead into the shared frame cache), to which
// it forwards every other setting. It tells the device how far the file is
// loaded ("state", percent, at most every 0.5 s and only when it changed) and
// which file with how many frames it plays ("frames").
// Main thread, inside the frame loop with the OpenGL context current.
#include "plugins/VideoPlugin.h"

#include <memory>

class SimplerAsset;
class SimplerEngine;

class Simpler : public Instrument {
public:
    Simpler();
    ~Simpler() override;

    juce::String getTypeName() const override;
    // Always true: settings before the engine exists are dropped (the device
    // sends them again every frame).
    bool setParameter(const juce::String& name,
                      const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param) override;
    // Keeps the file and engine, drops the playback state and sends "frames" again.
    void reset() override;
    // Empty before the first render with a path.
    std::shared_ptr<SimplerAsset> getAsset() const { return asset; }
    std::shared_ptr<SimplerEngine> getEngine() const { return engine; }

protected:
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
