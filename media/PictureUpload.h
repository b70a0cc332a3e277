#pragma once
// A decoded picture as the renderer uploads it: converted to BGRA on its way
// into the texture, a band at a time, on the thread that uploads it, in memory
// lent for that upload (platform::borrowBgraRows), so that no BGRA copy of the
// whole picture is ever made. The picture must outlive the upload (hand it over as the
// upload's keepAlive).
#include "platform/media/VideoDecoder.h"
#include "renderer/Renderer.h"

#include <memory>

namespace kestrava::lumaweave {

inline PixelFrame uploadOf(const platform::NativePicture& picture)
{
    // Borrowed at the first rows asked for, not here: uploads wait in a queue
    // (the sampler keeps many under way), and only one running needs memory.
    auto memory = std::make_shared<std::shared_ptr<platform::BgraRows>>();
    return PixelFrame(picture.width(), picture.height(),
                      [&picture, memory](int32_t first, int32_t count, int32_t& stride) {
                          if (!*memory)
                              *memory = platform::borrowBgraRows();
                          int rowStride = 0;
                          const void* rows = picture.bgraRows(first, count, rowStride, **memory);
                          stride = rowStride;
                          return rows;
                      });
}

} // namespace kestrava::lumaweave
