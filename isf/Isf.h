#pragma once
// The effect that runs ISF shader files on a Live track (Live device "isf",
// version 1). The device names a shader ("isfName" within the device's folder,
// or "isfPath"); the plugin takes the shared IsfResource of that file,
// compiles the translation at the first frame after each reload, tells the
// device the shader's inputs (so it can offer controls), and draws the shader
// with its standard and input uniforms and its pass buffers.
//
// What it draws: the shader; opaque magenta while the named file is missing or
// the shader failed (header, GLSL, pass sizes, passes that took or would take
// too long on the GPU, PassTimeGuard and FirstFrameProbe), with the reason on
// the console; the input unchanged while the first load is pending and while
// a new program's first frame is probed (a frame or two); transparent black
// when the device chose "none" or the shader draws nothing.
//
// Main thread only, inside the frame, with the renderer's context current:
// setParameter from the plugin host, render from the compositor. The
// resource's reloads arrive between frames.
#include "isf/IsfMetaData.h"
#include "isf/IsfResource.h"
#include "isf/PassTimeGuard.h"
#include "plugins/VideoPlugin.h"
#include "renderer/DoubleBuffer.h"
#include "renderer/GpuTimer.h"
#include "renderer/Processors.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Isf : public Effect {
public:
    Isf();
    ~Isf() override;

    juce::String getTypeName() const override;
    // Always true: every other name is a shader input the device sends.
    bool setParameter(const juce::String& name,
                      const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param) override;

    void loadByName(const std::string& name);
    void loadByPath(const std::string& path);
    bool bindImageInput(const std::string& name, const kestrava::foundation::live::DeviceParam& param);
    void recompile();
    void sendDeviceInfo();
    // The show's limits (PassTimeGuard::Limits) unless given others: tests of
    // anything but the guard give limits no draw reaches, since a software
    // renderer's time depends on the machine's load.
    void setPassTimeLimits(const PassTimeGuard::Limits& limits)
    {
        passTime = PassTimeGuard(limits);
        probe = FirstFrameProbe(limits);
        nextProbe = probe.start();
    }

    // Larger pass buffers than this in either direction count as a failing size.
    static constexpr int32_t largestPassSize = 16384;
    // All the pass buffers of one shader together hold at most this many
    // pixels (one 8192 x 8192 buffer, eight at 3840 x 2160, thirty-two at
    // 1920 x 1080; 8 bytes each with both halves), or none is made.
    static constexpr int64_t mostPassPixels = int64_t(1) << 26;

protected:
    void render(const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                const ImageMap& images) override;

private:
    void setFrameUniforms(const kestrava::foundation::live::TransportState& transport);
    void setInputUniforms(const ImageMap& images);
    void bindImportedImage(const std::string& name);
    void setImageUniform(const std::string& name, const std::shared_ptr<kestrava::lumaweave::Texture>& texture);
    // Makes the pass buffers the current shader and output size need, keeping
    // each buffer whose target and size stay; false (with a console error)
    // when a pass size cannot be used.
    bool updatePassTargets(const vec2& size);
    // Every pass whole, or with `probeShare` only that share of each pass's
    // pixels (probeTiles), with nothing shown or kept. The pixels drawn.
    int64_t runPasses(const std::shared_ptr<kestrava::lumaweave::Fbo>& output,
                      std::optional<double> probeShare = std::nullopt);
    // The pixels of every pass of a whole frame.
    int64_t framePixels(const std::shared_ptr<kestrava::lumaweave::Fbo>& output) const;
    // Takes the pass times the GPU has finished; true once they switched the
    // shader off (with one console line).
    bool tookTooLong();
    // Probes of a new program's first frame (FirstFrameProbe): true once the
    // frame is to be drawn whole; otherwise it drew what the frame shows.
    bool probeFirstFrame(const std::shared_ptr<kestrava::lumaweave::Fbo>& input,
                         const std::shared_ptr<kestrava::lumaweave::Fbo>& output);
    void switchOff(const std::string& reason);
    static void passThrough(const std::shared_ptr<kestrava::lumaweave::Fbo>& input,
                            const std::shared_ptr<kestrava::lumaweave::Fbo>& output);
    // A new program (or none): its time is measured afresh.
    void restartTiming();
    bool uses(const std::string& uniform) const;
    void ensureFallback();
    void drawFallback(const std::shared_ptr<kestrava::lumaweave::Fbo>& output);
    void startOver();
    void takeResource(std::shared_ptr<IsfResource> next);

    std::string isfName;
    std::string isfPath;
    // The last "isfName" and "isfPath" values the device sent: a file is
    // loaded only when one of them changes, and the later change wins.
    std::string nameReceived;
    std::string pathReceived;
    std::map<std::string, std::vector<juce::var>> values;
    std::shared_ptr<IsfMetaData> metaData;
    std::shared_ptr<IsfResource> resource;
    std::shared_ptr<kestrava::lumaweave::ShaderProcessor> processor;
    std::vector<std::string> uniformNames;
    vec2 renderSize{1, 1};
    std::map<std::string, std::shared_ptr<DoubleBuffer>> passTargets;
    float startTime = 0.0f;
    float lastFrameTime = 0.0f;
    int32_t frameIndex = 0;
    bool passesDirty = true;
    double lastReloadTime = 0.0;
    bool passSizeFailed = false;
    // Made at the first frame drawn with a program.
    std::unique_ptr<kestrava::lumaweave::GpuTimer> passTimer;
    PassTimeGuard passTime;
    FirstFrameProbe probe;
    ProbeStep nextProbe = probe.start();
    bool probing = true;
    bool switchedOff = false;

    // Shared by every Isf, made by the first one and gone with the last, so it
    // never outlives the context it was made on.
    std::shared_ptr<kestrava::lumaweave::ShaderProcessor> fallbackProcessor;
};
