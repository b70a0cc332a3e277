#include "plugins/sampler/SimplerRamEngine.h"

#include "plugins/Simpler.h"
#include "plugins/sampler/SimplerAsset.h"
#include "plugins/sampler/SimplerDraw.h"
#include "plugins/sampler/SimplerTextureBuffer.h"

#include <algorithm>

using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::Fbo;
using kestrava::lumaweave::Texture;

SimplerRamEngine::SimplerRamEngine(Simpler* sampler) : SimplerEngine(sampler, sampler->declaredParameters()) {}

// The hold first: the cache may die with the last of them.
SimplerRamEngine::~SimplerRamEngine()
{
    frames.reset();
    textureBuffer.reset();
}

void SimplerRamEngine::setRegion(const SimplerRegion& wanted)
{
    const auto asset = getAsset();
    textureBuffer = SimplerTextureBuffer::Get(asset);
    // Frames that no other engine holds go now: a new region decodes anew.
    frames.reset();
    if (!textureBuffer || !asset || !asset->isLoaded())
        return;
    // The device's frame numbers are outside input: only frames of the file.
    frames = textureBuffer->Hold(wanted.start, std::min(wanted.end, asset->getFrameCount()));
}

bool SimplerRamEngine::isReady()
{
    const auto asset = getAsset();
    return textureBuffer && asset && asset->isLoaded();
}

int SimplerRamEngine::loadProgress()
{
    if (!frames)
        return 100;
    return int(frames->DoneCount() * 100 / frames->Count());
}

std::shared_ptr<Texture> SimplerRamEngine::frameTexture(int frame) const
{
    return frames ? frames->GetTexture(frame) : nullptr;
}

void SimplerRamEngine::drawFrame(const std::shared_ptr<Fbo>& output, int frame, int blendMode, int stretch,
                                 float opacity)
{
    const auto texture = frameTexture(frame);
    if (!texture)
        return;
    // Fitted by the movie's own size: a frame the cache keeps smaller (memory
    // limit) covers the same area.
    const auto asset = getAsset();
    const ivec2 size = asset && asset->getFrameSize().x > 0 ? asset->getFrameSize() : texture->getSize();
    simpler_draw::frame(blendProcessor, output, texture, size, stretch,
                        blendMode == 1 ? simpler_draw::Over : simpler_draw::Add, true, opacity);
}

void SimplerRamEngine::render(NoteList notes, const TransportState& transport, std::shared_ptr<Fbo> output,
                              const ImageMap&)
{
    handleNotes(notes, transport);
    const int stretch = settings.integer(simpler_settings::Stretch);
    if (settings.integer(simpler_settings::PlaybackMode) != 0) {
        const SimplerFrame f = latestNoteFrame(transport);
        if (f.frame != -1)
            drawFrame(output, f.frame, 0, stretch, f.opacity);
        return;
    }
    // The earliest note first, the newest on top. A voice past the end of its
    // part shows nothing, and the others still show.
    for (auto it = voices.rbegin(); it != voices.rend(); ++it) {
        SimplerVoice& voice = **it;
        if (!voice.isActive(transport))
            continue;
        const SimplerFrame f = voiceFrame(voice, transport);
        if (f.frame != -1)
            drawFrame(output, f.frame, blending(), stretch, f.opacity);
    }
}
