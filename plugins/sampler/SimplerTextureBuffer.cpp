// Sections: the registry of buffers by asset; TextureLoader, which reads the
// missing frames and delivers their textures; SimplerTextureBuffer's holds on
// frame ranges, its lookups and counts; EnsureTextures, which starts a
// loader; plan(), which decides which frames the memory limit keeps.
#include "plugins/sampler/SimplerTextureBuffer.h"

#include "foundation/Clock.h"
#include "foundation/Console.h"
#include "media/PictureUpload.h"
#include "platform/player/FrameReader.h"
#include "plugins/sampler/SimplerAsset.h"
#include "renderer/Renderer.h"

#include <algorithm>
#include <chrono>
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
using kestrava::lumaweave::Texture;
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

size_t pixelBytes(const ivec2& size) { return size_t(std::max(size.x, 1)) * size_t(std::max(size.y, 1)) * 4; }
size_t frameBytes(const ivec2& size) { return pixelBytes(size) + SimplerTextureBuffer::textureOverhead; }

std::string megabytes(double bytes) { return std::to_string(std::llround(bytes / double(1 << 20))) + " MB"; }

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
                                                  scaled ? size.x : 0, scaled ? size.y : 0,
                                                  SimplerTextureBuffer::readerThreads);
    reader->startReading();
}

// The reader's thread stops at its next frame; nothing here waits for it.
TextureLoader::~TextureLoader() = default;

bool TextureLoader::IsReading() const
{
    return !uploading.empty() || (reader && reader->status() == platform::FrameReader::Status::Reading);
}

bool TextureLoader::HasFailed() const { return reader && reader->status() == platform::FrameReader::Status::Failed; }

void TextureLoader::LoadFrames()
{
    Renderer* renderer = Renderer::get();
    waiting = Waiting::Nothing;
    if (!IsReading() || !renderer)
        return;
    const auto uploader = renderer->getTextureUploader();
    const double fps = buffer->GetAsset()->getFrameRate();
    // The budget is tested before each frame, so the last one may overrun it
    // slightly; a frame not decoded or uploaded yet is left for the next drawn
    // frame.
    waiting = Waiting::DrawnFrame;
    while (appTime() - SimplerTextureBuffer::FrameStartTime() <= SimplerTextureBuffer::budgetSeconds) {
        if (!uploading.empty() && (!uploading.front().upload || uploading.front().upload->isFinished())) {
            deliverOldest();
            continue;
        }
        if (uploading.size() >= maxUploading * size_t(uploader ? std::max(uploader->threadCount(), 1) : 1)) {
            waiting = Waiting::Uploads;
            return;
        }
        platform::FrameReader::Picture picture;
        const auto read = reader->copyNextPicture(picture);
        if (read == platform::FrameReader::Next::Ended && !uploading.empty() && uploading.front().upload) {
            // Nothing more to read: the last uploads are waited for within
            // the budget and handed over in this drawn frame, not the next
            // (a whole frame's time more for every fill).
            const double left = SimplerTextureBuffer::FrameStartTime() + SimplerTextureBuffer::budgetSeconds - appTime();
            const auto until = std::chrono::steady_clock::now() +
                               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(std::max(left, 0.0)));
            if (uploading.front().upload->waitFinished(until))
                continue;
            waiting = Waiting::Uploads;
            return;
        }
        if (read != platform::FrameReader::Next::Frame) {
            waiting = read == platform::FrameReader::Next::NotReady ? Waiting::Reader : Waiting::Nothing;
            return;
        }
        const double index = std::round(picture.time.seconds() * fps);
        // The run's last frame: all is read. The reader is not waited for to
        // say so (its decoder drains, or decodes past the run, first), so
        // the uploads under way are handed over in this drawn frame.
        if (index >= double(last))
            reader->cancelReading();
        // A frame that nobody holds any more is dropped.
        if (!(index >= 0.0 && index <= double(std::numeric_limits<int>::max())) || !buffer->wants(int(index)))
            continue;
        Uploading next{int(index), nullptr, {}, nullptr};
        if (const auto& decoded = picture.decoded) {
            next.picture = decoded;
            next.pixels = kestrava::lumaweave::uploadOf(*decoded);
        } else if (const auto& bgra = picture.bgra) {
            next.picture = bgra;
            next.pixels = PixelFrame{bgra->pixels.data(), bgra->width, bgra->height, bgra->stride};
        }
        if (uploader && (next.upload = uploader->submit(next.pixels, next.picture))) {
            next.picture.reset();
            next.pixels = {};
        }
        uploading.push_back(std::move(next));
    }
}

void TextureLoader::deliverOldest()
{
    const Uploading oldest = std::move(uploading.front());
    uploading.pop_front();
    // Let go of while it was uploaded: dropped with its upload.
    if (!buffer->wants(oldest.frame))
        return;
    std::shared_ptr<Texture> texture;
    if (oldest.upload)
        texture = oldest.upload->take();
    else if (oldest.picture)
        texture = Renderer::get()->CreateTexture(oldest.pixels);
    buffer->deliver(oldest.frame, std::move(texture));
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
    size_t planned = 0;
    for (const auto& [path, weak] : registry())
        if (auto buffer = weak.lock()) {
            planned += buffer->plannedBytes;
            live.push_back(std::move(buffer));
        }
    // Storage of frames let go of is refilled by the next frames of its size
    // rather than made again (the driver allocates and clears every new
    // texture, the largest cost of a fill), within what the bound leaves.
    static std::weak_ptr<kestrava::lumaweave::TextureUploader> told;
    if (!live.empty() && Renderer::get()) {
        if (const auto uploader = Renderer::get()->getTextureUploader()) {
            uploader->keepIdleBytes(memoryLimit - std::min(planned, memoryLimit));
            told = uploader;
        }
    } else if (const auto uploader = told.lock()) {
        uploader->keepIdleBytes(0);
        told.reset();
    }
    for (const auto& buffer : live)
        buffer->EnsureTextures();
}


SimplerFrameHold::SimplerFrameHold(std::shared_ptr<SimplerTextureBuffer> buffer, int first, int end)
    : buffer(std::move(buffer)), first(first), end(end)
{
}

SimplerFrameHold::~SimplerFrameHold() { buffer->release(this); }

std::shared_ptr<Texture> SimplerFrameHold::GetTexture(int frame) const
{
    return frame >= first && frame < end ? buffer->FindTexture(frame) : nullptr;
}

size_t SimplerFrameHold::DoneCount() const { return buffer->DoneCount(first, end); }

std::shared_ptr<SimplerFrameHold> SimplerTextureBuffer::Hold(int first, int end)
{
    first = std::max(first, 0);
    if (end <= first)
        return nullptr;
    auto hold = std::make_shared<SimplerFrameHold>(shared_from_this(), first, end);
    holds.push_back(hold.get());
    planned = false;
    if (asset->isLoaded())
        plan();
    return hold;
}

void SimplerTextureBuffer::release(const SimplerFrameHold* hold)
{
    holds.erase(std::remove(holds.begin(), holds.end(), hold), holds.end());
    // Frames no other hold covers go now, with their textures.
    planned = false;
    if (asset->isLoaded())
        plan();
}

std::shared_ptr<Texture> SimplerTextureBuffer::FindTexture(int frame) const
{
    const auto found = decoded.find(frame);
    return found != decoded.end() ? found->second : nullptr;
}

bool SimplerTextureBuffer::isHeld(int frame) const
{
    // The last run starting at or before the frame.
    auto after = std::upper_bound(held.begin(), held.end(), frame,
                                  [](int f, const std::pair<int, int>& run) { return f < run.first; });
    return after != held.begin() && frame < std::prev(after)->second;
}

bool SimplerTextureBuffer::wants(int frame) const { return planned && isKept(frame) && decoded.count(frame) == 0; }

void SimplerTextureBuffer::deliver(int frame, std::shared_ptr<Texture> texture)
{
    if (!texture)
        return; // still missing: read again with the next run
    unreadable.erase(frame);
    decoded[frame] = std::move(texture);
}

bool SimplerTextureBuffer::IsSkipped(int frame) const
{
    return planned && ((frame >= keepBelow && isHeld(frame)) || unreadable.count(frame) != 0);
}

size_t SimplerTextureBuffer::DoneCount(int first, int end) const
{
    if (!planned || end <= first)
        return 0;
    size_t done = 0;
    for (auto it = decoded.lower_bound(first); it != decoded.end() && it->first < end; ++it)
        ++done;
    for (auto it = unreadable.lower_bound(first); it != unreadable.end() && *it < end; ++it)
        ++done;
    const int pastLimit = std::max(first, keepBelow);
    for (const auto& [a, b] : held)
        if (const int from = std::max(a, pastLimit), to = std::min(b, end); from < to)
            done += size_t(to - from);
    return done;
}

bool SimplerTextureBuffer::HasMissingTextures() const
{
    return planned && keptCount > decoded.size() + unreadable.size();
}

std::pair<int, int> SimplerTextureBuffer::FirstMissingRun() const
{
    if (!HasMissingTextures())
        return {-1, -1};
    // Decoded and unreadable frames are passed over together, in frame order.
    auto done = decoded.begin();
    auto lacking = unreadable.begin();
    auto isDone = [&](int frame) {
        while (done != decoded.end() && done->first < frame)
            ++done;
        while (lacking != unreadable.end() && *lacking < frame)
            ++lacking;
        return (done != decoded.end() && done->first == frame) || (lacking != unreadable.end() && *lacking == frame);
    };
    for (const auto& [a, b] : held) {
        const int end = std::min(b, keepBelow);
        for (int frame = a; frame < end; ++frame) {
            if (isDone(frame))
                continue;
            int last = frame;
            while (last + 1 < end && !isDone(last + 1))
                ++last;
            return {frame, last};
        }
        if (b >= keepBelow)
            break;
    }
    return {-1, -1};
}

void SimplerTextureBuffer::EnsureTextures()
{
    if (!planned && asset->isLoaded())
        plan();
    if (!HasMissingTextures()) {
        loader.reset();
        return;
    }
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
                if (wants(frame))
                    unreadable.insert(frame);
        } else if (wants(first)) {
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
    std::vector<std::pair<int, int>> runs;
    runs.reserve(holds.size());
    for (const auto* hold : holds)
        runs.emplace_back(hold->First(), hold->End());
    std::sort(runs.begin(), runs.end());
    const auto before = std::make_pair(std::move(held), keepBelow);
    held.clear();
    size_t count = 0;
    for (const auto& run : runs) {
        if (!held.empty() && run.first <= held.back().second)
            held.back().second = std::max(held.back().second, run.second);
        else
            held.push_back(run);
    }
    for (const auto& [a, b] : held)
        count += size_t(b - a);
    planned = true;

    size_t others = 0, othersFrames = 0;
    for (const auto& [path, weak] : registry())
        if (const auto buffer = weak.lock(); buffer && buffer.get() != this) {
            others += buffer->plannedBytes;
            othersFrames += buffer->keptCount;
        }
    const size_t available = memoryLimit > others ? memoryLimit - others : 0;
    const size_t framesLeft = frameLimit > othersFrames ? frameLimit - othersFrames : 0;

    const ivec2 full = asset->getFrameSize();
    // In double: a held count times a frame size may pass what size_t holds.
    const double wanted = double(frameBytes(full)) * double(count);
    ivec2 size = full;
    size_t kept = std::min(count, framesLeft);
    std::string text = "Simpler: " + asset->getPath() + " needs ";
    if (wanted > double(available)) {
        // The pixels' share of each frame's part of what is left.
        const double pixels = double(available) / double(count) - double(textureOverhead);
        const double scale = std::max(std::sqrt(std::max(pixels, 0.0) / double(pixelBytes(full))), minimumScale);
        size = {std::max(1, int(full.x * scale)), std::max(1, int(full.y * scale))};
        kept = std::min(kept, available / frameBytes(size));
        text += megabytes(wanted) + " for " + std::to_string(count) + " frames of " + std::to_string(full.x) + " x " +
                std::to_string(full.y) + ", more than the " + megabytes(double(available)) +
                " the frame cache has left of its " + megabytes(double(memoryLimit)) + "; frames are kept at " +
                std::to_string(size.x) + " x " + std::to_string(size.y);
        if (kept < count)
            text += ", and only the first " + std::to_string(kept) + " of them";
    } else {
        text += std::to_string(count) + " frames, more than the " + std::to_string(framesLeft) +
                " the frame cache has left of its " + std::to_string(frameLimit) + "; only the first " +
                std::to_string(kept) + " of them are kept";
    }
    if (kept < count || size != full)
        Console::write(ConsoleMessage(ConsoleWarning, text));
    keepBelow = std::numeric_limits<int>::max();
    size_t left = kept;
    for (const auto& [a, b] : held) {
        if (left < size_t(b - a)) {
            keepBelow = a + int(left);
            break;
        }
        left -= size_t(b - a);
    }
    keptCount = kept;
    plannedBytes = frameBytes(size) * kept;
    if (size != decodeSize) {
        // Frames decoded at another size would break the limit: decoded anew.
        decoded.clear();
        loader.reset();
        decodeSize = size;
    } else if (before != std::make_pair(held, keepBelow)) {
        // The run being read may no longer be wanted.
        loader.reset();
    }
    for (auto it = decoded.begin(); it != decoded.end();)
        it = isKept(it->first) ? std::next(it) : decoded.erase(it);
    for (auto it = unreadable.begin(); it != unreadable.end();)
        it = isKept(*it) ? std::next(it) : unreadable.erase(it);
}
