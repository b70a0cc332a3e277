#include "plugins/sampler/SimplerTextureBuffer.h"

#include "foundation/Clock.h"
#include "foundation/Console.h"
#include "platform/player/FrameReader.h"
#include "plugins/sampler/SimplerAsset.h"
#include "renderer/Renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

using kestrava::foundation::appTime;
using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleMessage;
using kestrava::foundation::ConsoleWarning;
using kestrava::lumaweave::PixelFrame;
using kestrava::lumaweave::Renderer;
using platform::MediaTime;

namespace {

// Weak, by resolved path, in path order (the order buffers get the budget).
std::map<std::string, std::weak_ptr<SimplerTextureBuffer>>& registry()
{
    static std::map<std::string, std::weak_ptr<SimplerTextureBuffer>> buffers;
    return buffers;
}

// The smallest share of each side a frame is kept at before frames are left out.
constexpr double minimumScale = 1.0 / 8.0;

std::string megabytes(size_t bytes) { return std::to_string((bytes + (1u << 19)) >> 20) + " MB"; }

} // namespace

TextureLoader::TextureLoader(SimplerTextureBuffer* owner) : buffer(owner)
{
    const auto asset = buffer->GetAsset();
    if (!asset || !asset->isLoaded())
        throw std::runtime_error("Cannot create a texture loaded for an asset that did not finish loading");
    std::tie(first, last) = buffer->FirstMissingRun();
    // Times at the frame rate, in ticks fine enough that every frame of the run
    // overlaps it and its neighbours do not.
    const double fps = asset->getFrameRate();
    const MediaTime start = MediaTime::fromSeconds(first / fps, 60000);
    const MediaTime end = MediaTime::fromSeconds((last + 1) / fps, 60000);
    if (first < 0 || !start.valid || !end.valid)
        throw std::runtime_error("no frames to read");
    const ivec2 size = buffer->DecodeSize();
    const ivec2 full = asset->getFrameSize();
    const bool scaled = size.x > 0 && size.y > 0 && size != full;
    reader = std::make_unique<platform::FrameReader>(asset->getPath(), platform::TimeRange{start, end - start},
                                                  scaled ? size.x : 0, scaled ? size.y : 0);
    reader->startReading();
}

// The reader's thread stops at its next frame; nothing here waits for it.
TextureLoader::~TextureLoader() = default;

bool TextureLoader::IsReading() const { return reader && reader->status() == platform::FrameReader::Status::Reading; }

bool TextureLoader::HasFailed() const { return reader && reader->status() == platform::FrameReader::Status::Failed; }

void TextureLoader::LoadFrames()
{
    Renderer* renderer = Renderer::get();
    if (!IsReading() || !renderer)
        return;
    const double fps = buffer->GetAsset()->getFrameRate();
    // The budget is tested before each frame, so the last upload may overrun it
    // slightly; a frame not decoded yet is left for the next drawn frame.
    while (appTime() - SimplerTextureBuffer::FrameStartTime() <= SimplerTextureBuffer::budgetSeconds) {
        std::shared_ptr<const platform::PixelBuffer> picture;
        if (reader->copyNextPixelBuffer(picture) != platform::FrameReader::Next::Frame)
            return;
        const double index = std::round(picture->time.seconds() * fps);
        if (!(index >= 0.0 && index <= double(std::numeric_limits<int>::max())))
            continue;
        // A frame that nobody holds is dropped.
        if (const auto slot = buffer->FindTexture(int(index)))
            slot->SetTexture(renderer->CreateTexture(
                PixelFrame{picture->pixels.data(), picture->width, picture->height, picture->stride}));
    }
}

SimplerTextureBuffer::SimplerTextureBuffer(std::shared_ptr<SimplerAsset> asset) : asset(std::move(asset)) {}

SimplerTextureBuffer::~SimplerTextureBuffer() = default;

std::shared_ptr<SimplerTextureBuffer> SimplerTextureBuffer::Get(const std::shared_ptr<SimplerAsset>& asset)
{
    if (!asset)
        return nullptr;
    auto& buffers = registry();
    const std::string key = asset->getPath();
    if (auto live = buffers[key].lock())
        return live;
    // Paths come from the network: entries of buffers that died go, so the
    // registry holds no more than the buffers alive.
    for (auto it = buffers.begin(); it != buffers.end();)
        it = it->second.expired() && it->first != key ? buffers.erase(it) : std::next(it);
    auto made = std::make_shared<SimplerTextureBuffer>(asset);
    buffers[key] = made;
    return made;
}

void SimplerTextureBuffer::EnsureAll()
{
    frameStartTime = appTime();
    std::vector<std::shared_ptr<SimplerTextureBuffer>> live;
    for (const auto& [path, weak] : registry())
        if (auto buffer = weak.lock())
            live.push_back(std::move(buffer));
    for (const auto& buffer : live)
        buffer->EnsureTextures();
}

std::shared_ptr<SimplerTexture> SimplerTextureBuffer::GetTexture(int frame)
{
    auto& entry = textures[frame];
    if (auto slot = entry.lock())
        return slot;
    auto slot = std::make_shared<SimplerTexture>();
    entry = slot;
    return slot;
}

std::shared_ptr<SimplerTexture> SimplerTextureBuffer::FindTexture(int frame) const
{
    const auto found = textures.find(frame);
    return found != textures.end() ? found->second.lock() : nullptr;
}

bool SimplerTextureBuffer::isWanted(int frame, const SimplerTexture& slot) const
{
    return !slot.HasTexture() && !IsSkipped(frame);
}

bool SimplerTextureBuffer::IsSkipped(int frame) const
{
    return (planned && frame >= keepBelow) || unreadable.count(frame) != 0;
}

bool SimplerTextureBuffer::HasMissingTextures() const
{
    for (const auto& [frame, weak] : textures)
        if (const auto slot = weak.lock(); slot && isWanted(frame, *slot))
            return true;
    return false;
}

std::pair<int, int> SimplerTextureBuffer::FirstMissingRun() const
{
    int first = -1, last = -1;
    for (const auto& [frame, weak] : textures) {
        const auto slot = weak.lock();
        if (!slot || !isWanted(frame, *slot))
            continue;
        if (first < 0) {
            first = last = frame;
        } else if (frame == last + 1) {
            last = frame;
        } else {
            break;
        }
    }
    return {first, last};
}

void SimplerTextureBuffer::EnsureTextures()
{
    if (asset->isLoaded())
        plan();
    if (!HasMissingTextures()) {
        loader.reset();
        return;
    }
    if (!asset->isLoaded())
        return;
    if (loader && loader->IsReading()) {
        loader->LoadFrames();
        return;
    }
    if (loader) {
        // The reader ran out without the run's first frame: the file does not
        // have it as decoded (or cannot be read any more). Left out, so that
        // the next run is read instead of this one again and again.
        const auto [first, last] = loader->Run();
        if (loader->HasFailed()) {
            Console::write(ConsoleMessage(ConsoleError, "Simpler: could not read frames of " + asset->getPath()));
            for (int frame = first; frame <= last; ++frame)
                unreadable.insert(frame);
        } else if (const auto slot = FindTexture(first); slot && !slot->HasTexture()) {
            unreadable.insert(first);
        }
    }
    try {
        auto next = std::make_unique<TextureLoader>(this);
        loader = std::move(next);
    } catch (const std::exception&) {
        Console::write(ConsoleMessage(ConsoleError, "EnsureTextures: could not create TextureLoader for path " +
                                                        asset->getPath()));
    }
}

void SimplerTextureBuffer::plan()
{
    // Held slots, in frame order; entries of slots that died go.
    std::vector<int> held;
    for (auto it = textures.begin(); it != textures.end();) {
        if (it->second.expired()) {
            it = textures.erase(it);
        } else {
            held.push_back(it->first);
            ++it;
        }
    }
    if (planned && held.size() == plannedSlots)
        return;
    planned = true;
    plannedSlots = held.size();
    unreadable.clear();

    size_t others = 0;
    for (const auto& [path, weak] : registry())
        if (const auto buffer = weak.lock(); buffer && buffer.get() != this)
            others += buffer->plannedBytes;
    const size_t available = memoryLimit > others ? memoryLimit - others : 0;

    const ivec2 full = asset->getFrameSize();
    const size_t fullBytes = size_t(std::max(full.x, 1)) * size_t(std::max(full.y, 1)) * 4;
    const size_t wanted = fullBytes * held.size();
    ivec2 size = full;
    size_t kept = held.size();
    if (wanted > available) {
        const double scale = std::max(std::sqrt(double(available) / double(wanted)), minimumScale);
        size = {std::max(1, int(full.x * scale)), std::max(1, int(full.y * scale))};
        const size_t frameBytes = size_t(size.x) * size_t(size.y) * 4;
        kept = std::min(held.size(), available / frameBytes);
        std::string text = "Simpler: " + asset->getPath() + " needs " + megabytes(wanted) + " for " +
                           std::to_string(held.size()) + " frames of " + std::to_string(full.x) + " x " +
                           std::to_string(full.y) + ", more than the " + megabytes(available) +
                           " the frame cache has left of its " + megabytes(memoryLimit) + "; frames are kept at " +
                           std::to_string(size.x) + " x " + std::to_string(size.y);
        if (kept < held.size())
            text += ", and only the first " + std::to_string(kept) + " of them";
        Console::write(ConsoleMessage(ConsoleWarning, text));
    }
    keepBelow = kept < held.size() ? held[kept] : std::numeric_limits<int>::max();
    plannedBytes = size_t(size.x) * size_t(size.y) * 4 * kept;
    if (size != decodeSize) {
        // Frames decoded at another size would break the limit: decoded anew.
        for (const auto& [frame, weak] : textures)
            if (const auto slot = weak.lock())
                slot->SetTexture(nullptr);
        loader.reset();
        decodeSize = size;
    } else {
        for (const auto& [frame, weak] : textures)
            if (const auto slot = weak.lock(); slot && frame >= keepBelow)
                slot->SetTexture(nullptr);
    }
}
