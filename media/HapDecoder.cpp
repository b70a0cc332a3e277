#include "media/HapDecoder.h"

#include "renderer/HapFrameTexture.h"
#include "renderer/Renderer.h"
#include "renderer/UploadThreads.h"

using namespace kestrava::lumaweave;

namespace {
std::shared_ptr<UploadThreads> uploadThreads()
{
    Renderer* renderer = Renderer::get();
    return renderer ? std::dynamic_pointer_cast<UploadThreads>(renderer->getTextureUploader()) : nullptr;
}
} // namespace

HapDecoder::HapDecoder()
    : hapOutput(std::make_shared<platform::hap::HapOutput>()), pictures(std::make_unique<HapFrameTexture>(uploadThreads()))
{
    // The frame the next take will take goes to the GPU on the upload threads
    // while it waits for its time, so that taking it costs the frame loop no
    // copy. The output may outlive this decoder: it stops preparing first.
    hapOutput->setPrepare([pictures = pictures.get()](const std::shared_ptr<const platform::hap::Frame>& frame) {
        return pictures->prepare(frame);
    });
}

HapDecoder::~HapDecoder() { hapOutput->setPrepare(nullptr); }

std::shared_ptr<Texture> HapDecoder::frameTexture(const platform::MediaTime& itemTime)
{
    const auto taken = hapOutput->takeFrameClosestTo(itemTime);
    return pictures->picture(taken.frame, taken.prepared);
}

uint64_t HapDecoder::uploads() const { return pictures->uploads(); }
