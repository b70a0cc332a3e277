#include "media/ImageAsset.h"

#include "foundation/Console.h"
#include "platform/media/StillImageDecoder.h"
#include "platform/media/WorkQueue.h"
#include "renderer/Renderer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using kestrava::lumaweave::Renderer;

namespace {

// The whole file, when it is a regular file of a sane size. Opened without
// blocking: a path from the network may name a FIFO or a device, which must
// not hold the worker.
bool readRegularFile(const std::string& path, std::vector<char>& bytes)
{
    constexpr off_t kLargest = off_t(512) << 20;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat status {};
    bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 && status.st_size <= kLargest;
    if (ok) {
        bytes.resize(size_t(status.st_size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += size_t(n);
            else if (n == 0)
                bytes.resize(done); // the file shrank meanwhile
            else if (errno != EINTR)
                ok = false;
        }
        ok = ok && !bytes.empty();
    }
    ::close(fd);
    return ok;
}

// JUCE's ARGB images hold premultiplied pixels, which the texture upload and
// the clip drawing expect.
juce::Image toPremultipliedImage(const platform::StillImage& still)
{
    juce::Image result(juce::Image::ARGB, still.width, still.height, false);
    const juce::Image::BitmapData pixels(result, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < still.height; ++y) {
        const uint8_t* in = still.bgra.data() + size_t(y) * size_t(still.width) * 4;
        for (int x = 0; x < still.width; ++x, in += 4) {
            juce::PixelARGB pixel(in[3], in[2], in[1], in[0]);
            pixel.premultiply();
            *reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(x, y)) = pixel;
        }
    }
    return result;
}

} // namespace

std::shared_ptr<ImageAsset> ImageAsset::create(const ContentKey& key, const std::string& searchFolder)
{
    std::shared_ptr<ImageAsset> asset(new ImageAsset(key));
    std::weak_ptr<ImageAsset> weak = asset;
    platform::runOnWorker([weak, searchFolder] {
        if (auto self = weak.lock())
            self->decode(searchFolder);
    });
    return asset;
}

void ImageAsset::decode(const std::string& searchFolder)
{
    try {
        resolved = resolve(contentKey.path, searchFolder);
    } catch (const std::exception&) {
        failOpening();
        return;
    }
    std::vector<char> bytes;
    if (!readRegularFile(resolved, bytes)) {
        failOpening();
        return;
    }
    // Not JUCE's loaders: its PNG loader returns from libpng's error handler
    // on a damaged file (a crash), and both decode before checking the size.
    platform::StillImage still;
    std::string error;
    if (!platform::decodeStillImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), {}, still, error)) {
        using kestrava::foundation::Console;
        Console::write({kestrava::foundation::ConsoleWarning, "Image " + contentKey.path + ": " + error});
        failOpening(true);
        return;
    }
    image = toPremultipliedImage(still);
    decoded.store(true, std::memory_order_release);
}

bool ImageAsset::isLoaded()
{
    if (loaded.load(std::memory_order_acquire))
        return true;
    if (!decoded.load(std::memory_order_acquire) || Renderer::get() == nullptr)
        return false;
    const int32_t maxSize = Renderer::get()->getMaxTextureSize();
    if (image.getWidth() > maxSize || image.getHeight() > maxSize) {
        image = {};
        decoded.store(false, std::memory_order_relaxed);
        failOpening(true);
        return false;
    }
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    imageTexture = Renderer::get()->CreateTextureFromImage(pixels);
    if (!imageTexture)
        return false;
    image = {};
    loaded.store(true, std::memory_order_release);
    return true;
}
