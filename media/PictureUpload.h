#pragma once
// A decoded picture as the renderer uploads it: converted to BGRA band by band
// on its way into the texture, on the thread that uploads it, so that no BGRA
// copy of the whole picture is ever made. The picture must outlive the upload
// (hand it over as the upload's keepAlive).
#include "platform/media/VideoDecoder.h"
#include "renderer/Renderer.h"

namespace kestrava::lumaweave {

inline PixelFrame uploadOf(const platform::NativePicture& picture)
{
    return PixelFrame(picture.width(), picture.height(), [&picture](int32_t first, int32_t count, int32_t& stride) {
        int rowStride = 0;
        const void* rows = picture.bgraRows(first, count, rowStride);
        stride = rowStride;
        return rows;
    });
}

} // namespace kestrava::lumaweave
