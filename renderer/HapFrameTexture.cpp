#include "renderer/HapFrameTexture.h"

#include "renderer/HapPixelBufferTexture.h"
#include "renderer/OpenGLTexture.h"

namespace kestrava::lumaweave {

namespace {

// The first plane as a picture, keeping the plane's texture alive with it.
class PlanePicture : public OpenGLTexture {
public:
    PlanePicture(const HapPixelBufferTexture& upload, TexelEncoding encoding)
        : OpenGLTexture(upload.textureName(0), {int32_t(upload.width()), int32_t(upload.height())},
                        {int32_t(upload.textureWidth(0)), int32_t(upload.textureHeight(0))}, encoding),
          plane(upload.plane(0))
    {
    }

private:
    std::shared_ptr<const void> plane;
};

} // namespace

HapFrameTexture::HapFrameTexture() = default;

HapFrameTexture::~HapFrameTexture() = default;

std::shared_ptr<Texture> HapFrameTexture::picture(const std::shared_ptr<const platform::hap::Frame>& frame)
{
    if (!frame)
        return nullptr;
    if (!upload)
        upload = std::make_unique<HapPixelBufferTexture>();
    if (frame == upload->decodedFrame() && upload->isValid() && current)
        return current;

    ++uploadCount;
    upload->setDecodedFrame(frame);
    if (!upload->isValid()) {
        current.reset();
        return nullptr;
    }
    // Clips of either kind may follow each other on one decoder.
    const bool ycocg = frame->codecType == platform::hap::kCodecHapQ || frame->codecType == platform::hap::kCodecHapQAlpha;
    const TexelEncoding encoding = ycocg ? TexelEncoding::ScaledYCoCg : TexelEncoding::Rgba;
    current = std::make_shared<PlanePicture>(*upload, encoding);
    return current;
}

} // namespace kestrava::lumaweave
