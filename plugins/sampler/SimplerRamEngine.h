#pragma once
// The sampler engine for every file that is not Hap: it holds the region's
// frames in the shared frame cache, which decodes them a few per drawn frame;
// any decoded frame can then be drawn at once, so many voices show different
// frames of one file in one frame. Frames not decoded yet are not drawn. Only
// frames the file has are held, so a region past the file's end costs nothing.
// Main thread, with the OpenGL context current.
#include "plugins/sampler/SimplerEngine.h"
#include "renderer/Processors.h"

#include <memory>

class SimplerFrameHold;
class SimplerTextureBuffer;

class SimplerRamEngine : public SimplerEngine {
public:
    explicit SimplerRamEngine(Simpler* sampler);
    ~SimplerRamEngine() override;

    void setRegion(const SimplerRegion& region) override;
    bool isReady() override;
    // 100 for a region without frames: there is nothing left to load.
    int loadProgress() override;
    void render(NoteList notes, const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap& images) override;

    // Empty for a frame that is not decoded or not held.
    std::shared_ptr<kestrava::lumaweave::Texture> frameTexture(int frame) const;
    void drawFrame(const std::shared_ptr<kestrava::lumaweave::Fbo>& output, int frame, int blendMode, int stretch,
                   float opacity);
    std::shared_ptr<SimplerTextureBuffer> getTextureBuffer() const { return textureBuffer; }

private:
    std::shared_ptr<SimplerTextureBuffer> textureBuffer;
    std::shared_ptr<SimplerFrameHold> frames; // null: no frames held
    kestrava::lumaweave::BlendProcessor blendProcessor;
};
