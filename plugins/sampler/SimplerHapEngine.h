#pragma once
// The sampler engine for Hap files: nothing is decoded ahead; platform players
// play the file and the Hap frame at each player's time is shown. Modes 1 and
// 2 steer the engine's one player; in mode 0 every voice steers its own.
// Ready at once, its progress always 100.
// Main thread, with the OpenGL context current.
#include "plugins/sampler/SimplerEngine.h"
#include "plugins/sampler/SimplerHapPlayer.h"
#include "renderer/Processors.h"

#include <memory>

class SimplerHapEngine;

class SimplerHapVoice : public SimplerVoice {
public:
    SimplerHapVoice(Simpler* sampler, SimplerHapEngine* engine);

    // The voice's frame, followed with its player.
    void update(const kestrava::foundation::live::TransportState& transport);
    std::shared_ptr<kestrava::lumaweave::Texture> getFrameTexture() const { return player.getFrameTexture(); }
    float getOpacity() const { return opacity; }
    // Pauses and rewinds the player, then drops the note.
    void reset() override;

private:
    SimplerHapEngine* engine;
    SimplerHapPlayer player;
    float opacity = 0.0f;
};

class SimplerHapEngine : public SimplerEngine {
public:
    // The movie as players take it; throws std::runtime_error without one.
    explicit SimplerHapEngine(Simpler* sampler);

    void setRegion(const SimplerRegion&) override {} // it only bounds the frame computations
    bool isReady() override { return true; }
    int loadProgress() override { return 100; }
    void render(NoteList notes, const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap& images) override;
    std::shared_ptr<SimplerVoice> createVoice() override;

    void drawFrame(const std::shared_ptr<kestrava::lumaweave::Fbo>& output, int frame, int stretch, float opacity,
                   float speed);
    const std::shared_ptr<const platform::Composition>& getMovie() const { return movieTimeline; }
    float frameRate() const { return movie().frameRate; }

private:
    kestrava::lumaweave::BlendProcessor blendProcessor;
    std::shared_ptr<const platform::Composition> movieTimeline;
    std::unique_ptr<SimplerHapPlayer> player;
};
