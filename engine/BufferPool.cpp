/*
 * Two maps hold the render targets, and a set beside each collects the keys asked for in the
 * current frame. The get methods record the key first, then look it up and make what is missing at
 * the frame's size; the find methods leave both map and set alone. beginFrame has to come before
 * the requests, since it sets that size and empties the sets by which endFrame decides what to
 * erase.
 */
#include "engine/BufferPool.h"

#include "renderer/Renderer.h"

using kestrava::lumaweave::Fbo;
using kestrava::lumaweave::Renderer;

void BufferPool::beginFrame(const ivec2& size)
{
    if (size != renderSize) {
        trackBuffers.clear();
        tapBuffers.clear();
        renderSize = size;
    }
    usedBufferIds.clear();
    requestedTapKeys.clear();
}

void BufferPool::endFrame()
{
    for (auto it = trackBuffers.begin(); it != trackBuffers.end();)
        it = usedBufferIds.count(it->first) != 0 ? std::next(it) : trackBuffers.erase(it);
    for (auto it = tapBuffers.begin(); it != tapBuffers.end();)
        it = requestedTapKeys.count(it->first) != 0 ? std::next(it) : tapBuffers.erase(it);
}

std::shared_ptr<DoubleBuffer> BufferPool::getTrackBuffer(int64_t id, const juce::String& name, bool want32)
{
    usedBufferIds.insert(id);
    auto& buffer = trackBuffers[id];
    // The slot is a reference into the map, so the assignment replaces the entry itself; a null
    // slot is one that operator[] has just made.
    if (!buffer || buffer->isFloat() != want32)
        buffer = std::make_shared<DoubleBuffer>(renderSize.x, renderSize.y, name.toStdString(), want32);
    return buffer;
}

std::shared_ptr<DoubleBuffer> BufferPool::getBufferById(int64_t id)
{
    usedBufferIds.insert(id);
    auto& buffer = trackBuffers[id];
    if (!buffer)
        buffer = std::make_shared<DoubleBuffer>(renderSize.x, renderSize.y, "", false);
    return buffer;
}

std::shared_ptr<DoubleBuffer> BufferPool::findTrackBuffer(int64_t id) const
{
    const auto found = trackBuffers.find(id);
    return found != trackBuffers.end() ? found->second : nullptr;
}

std::shared_ptr<Fbo> BufferPool::getSidechainBuffer(uint64_t key, std::optional<bool> want32)
{
    requestedTapKeys.insert(key);
    auto& tap = tapBuffers[key];
    // With no precision given, an existing tap is kept and a missing one is made 8-bit. A replaced
    // tap loses its picture for later readers of the key.
    if (!tap || (want32 && tap->isFloat() != *want32))
        tap = want32.value_or(false) ? Renderer::get()->CreateFloatFbo(renderSize)
                                     : Renderer::get()->CreateFbo(renderSize);
    return tap;
}

std::shared_ptr<Fbo> BufferPool::findTap(uint64_t key) const
{
    const auto tap = tapBuffers.find(key);
    return tap != tapBuffers.end() ? tap->second : nullptr;
}
