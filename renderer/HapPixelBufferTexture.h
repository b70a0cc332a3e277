#pragma once
// Uploads the compressed planes of one Hap frame into GL textures as they are
// (no decoding on the CPU), reusing the plane textures from frame to frame
// while they are large enough and of the same format. A frame that does not
// fit (unknown plane format, short data, a size the GPU cannot take) gives a
// console error and leaves the upload not valid.
// Made without GL; filled, read and destroyed by one thread at a time with a
// context of the renderer's share group current (the frame loop, or an
// upload thread filling it ahead). Its owner keeps it from being refilled
// while a picture of it is drawn.
#include "platform/hap/HapFrame.h"

#include <epoxy/gl.h>

#include <memory>

class HapPixelBufferTexture {
public:
    HapPixelBufferTexture();
    ~HapPixelBufferTexture();
    HapPixelBufferTexture(const HapPixelBufferTexture&) = delete;
    HapPixelBufferTexture& operator=(const HapPixelBufferTexture&) = delete;

    void setDecodedFrame(std::shared_ptr<const platform::hap::Frame> frame);

    const std::shared_ptr<const platform::hap::Frame>& decodedFrame() const { return frame; }
    int textureCount() const { return count; }
    bool isValid() const { return valid; }
    // Nothing (0) while the last upload is not valid.
    GLuint textureName(int plane) const { return valid && textures[plane] ? textures[plane]->id : 0; }
    unsigned width() const { return valid ? pictureWidth : 0; }
    unsigned height() const { return valid ? pictureHeight : 0; }
    unsigned textureWidth(int plane) const { return valid ? backingWidths[plane] : 0; }
    unsigned textureHeight(int plane) const { return valid ? backingHeights[plane] : 0; }

private:
    struct TextureName {
        GLuint id = 0;
        TextureName();
        ~TextureName();
        TextureName(const TextureName&) = delete;
        TextureName& operator=(const TextureName&) = delete;
    };

    std::shared_ptr<const platform::hap::Frame> frame;
    int count = 0;
    std::unique_ptr<TextureName> textures[2];
    unsigned backingWidths[2] = {0, 0}, backingHeights[2] = {0, 0};
    GLenum internalFormats[2] = {0, 0};
    unsigned pictureWidth = 0, pictureHeight = 0;
    bool valid = false;
    // Asked of GL once: a query per frame would stall a threaded driver.
    int32_t maxSize = 0;
};
