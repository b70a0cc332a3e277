#include "renderer/FrameTexturePool.h"

#include "platform/memory/HeldMemory.h"
#include "renderer/ContextLifetime.h"
#include "renderer/GlError.h"
#include "renderer/OpenGLTexture.h"
#include "renderer/PixelUploadScope.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace kestrava::lumaweave {

namespace {

using platform::held::Holder;

int64_t pictureBytes(const ivec2& size) { return int64_t(std::max(size.x, 0)) * std::max(size.y, 0) * 4; }

void count(Holder holder, const ivec2& size, int64_t pieces)
{
    platform::held::add(holder, pieces * pictureBytes(size), pieces);
}

} // namespace

FrameTexturePool::~FrameTexturePool()
{
    for (const Idle& texture : idle) {
        count(Holder::IdlePoolTextures, texture.size, -1);
        count(Holder::PoolTextures, texture.size, -1);
        if (!AbandonGlObjects::active())
            glDeleteTextures(1, &texture.id);
    }
}

bool isUploadable(const PixelFrame& frame)
{
    if (frame.width <= 0 || frame.height <= 0)
        return false;
    return frame.rows ? true : frame.pixels != nullptr && frame.lineStride >= frame.width * 4;
}

namespace {

// A frame given by rows is asked for a quarter of them at a time, each
// quarter uploaded with one call. Its rows exist only while the upload runs,
// converted into memory lent to that upload, which thus holds a quarter of a
// picture: a whole one was a picture's worth more for every playing clip. A
// band is a call more per picture (bands of 128 rows, 9 at 1080p, took the
// GL calls of 4 clips from 1.1 to 1.9 times a program uploading whole
// pictures); a quarter costs three.
constexpr int32_t kBandsPerPicture = 4;

bool fillBoundFromRows(const PixelFrame& frame, bool allocate)
{
    // Whole rows of chroma and of the scaler's dither pattern (NativePicture::bgraRows).
    const int32_t bandRows = ((frame.height + kBandsPerPicture - 1) / kBandsPerPicture + 15) / 16 * 16;
    // The unpack state is set once for every band of the same stride.
    std::optional<PixelUploadScope> upload;
    int32_t uploadStride = 0;
    for (int32_t first = 0; first < frame.height; first += bandRows) {
        const int32_t rowCount = std::min(bandRows, frame.height - first);
        int32_t stride = 0;
        const void* rows = frame.rows(first, rowCount, stride);
        if (!rows || stride < frame.width * 4 || stride % 4 != 0)
            return false;
        if (!upload || stride != uploadStride) {
            upload.reset();
            upload.emplace(4, stride / 4);
            uploadStride = stride;
        }
        if (allocate && first == 0) {
            setSamplingParameters(GL_TEXTURE_RECTANGLE);
            const bool whole = rowCount == frame.height;
            glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, frame.width, frame.height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         whole ? rows : nullptr);
            if (whole)
                break;
        }
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, first, frame.width, rowCount, GL_BGRA, GL_UNSIGNED_BYTE, rows);
    }
    return true;
}

} // namespace

bool fillBoundFrameTexture(const PixelFrame& frame, bool allocate)
{
    if (frame.rows)
        return fillBoundFromRows(frame, allocate);
    const auto* rows = static_cast<const uint8_t*>(frame.pixels);
    std::vector<uint8_t> packed;
    const bool wholePixelRows = frame.lineStride % 4 == 0;
    if (!wholePixelRows) {
        // GL counts row lengths in whole pixels: odd strides are packed first.
        const size_t rowBytes = size_t(frame.width) * 4;
        packed.resize(rowBytes * size_t(frame.height));
        for (int y = 0; y < frame.height; ++y)
            std::memcpy(packed.data() + rowBytes * size_t(y), rows + size_t(frame.lineStride) * size_t(y), rowBytes);
        rows = packed.data();
    }
    const PixelUploadScope upload(wholePixelRows ? 4 : 1, wholePixelRows ? frame.lineStride / 4 : 0);
    if (allocate) {
        setSamplingParameters(GL_TEXTURE_RECTANGLE);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, frame.width, frame.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, rows);
    } else
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, frame.width, frame.height, GL_BGRA, GL_UNSIGNED_BYTE, rows);
    return true;
}

std::shared_ptr<Texture> handOutFrameTexture(uint32_t id, const ivec2& size,
                                             std::function<void(uint32_t id)> giveBack)
{
    // External, so that the name goes back rather than being deleted.
    auto* texture = new OpenGLTexture(GL_TEXTURE_RECTANGLE, id, size);
    texture->flipped = true;
    count(Holder::HandedOutTextures, size, 1);
    return std::shared_ptr<Texture>(texture, [giveBack = std::move(giveBack), size](Texture* t) {
        const GLuint name = static_cast<OpenGLTexture*>(t)->getId();
        delete t;
        count(Holder::HandedOutTextures, size, -1);
        if (!AbandonGlObjects::active())
            giveBack(name);
    });
}

std::shared_ptr<Texture> FrameTexturePool::take(const PixelFrame& frame)
{
    if (!isUploadable(frame))
        return {};
    const ivec2 size{frame.width, frame.height};
    GlErrorScope scope("frame upload");
    trim();
    GLuint id = 0;
    for (auto it = idle.begin(); it != idle.end(); ++it)
        if (it->size == size) {
            id = it->id;
            idle.erase(it);
            count(Holder::IdlePoolTextures, size, -1);
            break;
        }
    const bool fresh = id == 0;
    if (fresh) {
        glGenTextures(1, &id);
        count(Holder::PoolTextures, size, 1);
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, id);
    const bool filled = fillBoundFrameTexture(frame, fresh);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    if (!filled) {
        // One made without storage would take no pixels when refilled.
        if (fresh) {
            count(Holder::PoolTextures, size, -1);
            glDeleteTextures(1, &id);
        } else {
            giveBack(id, size);
        }
        return {};
    }

    // Once the pool is gone the name is deleted after all.
    return handOutFrameTexture(id, size, [pool = weak_from_this(), size](uint32_t name) {
        if (const auto owner = pool.lock()) {
            owner->giveBack(name, size);
        } else {
            count(Holder::PoolTextures, size, -1);
            glDeleteTextures(1, &name);
        }
    });
}

void FrameTexturePool::trim()
{
    const auto now = std::chrono::steady_clock::now();
    while (!idle.empty() && now - idle.front().since >= idleLife)
        deleteOldest();
}

void FrameTexturePool::giveBack(uint32_t id, const ivec2& size)
{
    idle.push_back({id, size, std::chrono::steady_clock::now()});
    count(Holder::IdlePoolTextures, size, 1);
    if (idle.size() > maxIdle)
        deleteOldest();
}

void FrameTexturePool::deleteOldest()
{
    count(Holder::IdlePoolTextures, idle.front().size, -1);
    count(Holder::PoolTextures, idle.front().size, -1);
    glDeleteTextures(1, &idle.front().id);
    idle.pop_front();
}

} // namespace kestrava::lumaweave
