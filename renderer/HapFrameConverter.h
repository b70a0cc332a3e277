#pragma once
// Turns decoded Hap frames into pictures: the frame's compressed planes go to
// the GPU as they are (HapPixelBufferTexture), and one shader pass draws the
// first plane into a target of the picture size, converting scaled YCoCg for
// Hap Q. Made without GL (the first frame makes the GL objects); used and
// destroyed on the main thread with the renderer's context current. The
// returned texture belongs to the converter's target and is redrawn by the
// next frame.
#include <memory>

namespace platform::hap {
struct Frame;
}

class HapPixelBufferTexture;

namespace kestrava::lumaweave {

class Fbo;
class ShaderProcessor;
class Texture;

class HapFrameConverter {
public:
    HapFrameConverter();
    ~HapFrameConverter();
    HapFrameConverter(const HapFrameConverter&) = delete;
    HapFrameConverter& operator=(const HapFrameConverter&) = delete;

    // The frame's picture, rows from the top; the frame drawn last gives its
    // picture again without an upload or a pass. Empty without a frame or when
    // its upload fails (reported on the console).
    std::shared_ptr<Texture> convert(const std::shared_ptr<const platform::hap::Frame>& frame);

private:
    std::unique_ptr<HapPixelBufferTexture> upload;
    std::shared_ptr<ShaderProcessor> plainConverter, ycocgConverter;
    std::shared_ptr<Fbo> target;
};

} // namespace kestrava::lumaweave
