#include "media/ImageAsset.h"

#include "platform/media/WorkQueue.h"
#include "renderer/Renderer.h"

#include <epoxy/gl.h>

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

} // namespace

std::shared_ptr<ImageAsset> ImageAsset::create(const ContentKey& key, const std::string& searchFolder)
{
    std::shared_ptr<ImageAsset> asset(new ImageAsset(key));
    std::weak_ptr<ImageAsset> weak = asset;
    media::runOnWorker([weak, searchFolder] {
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
    juce::Image loadedImage;
    if (!readRegularFile(resolved, bytes)) {
        failOpening();
        return;
    }
    loadedImage = juce::ImageFileFormat::loadFrom(bytes.data(), bytes.size());
    if (!loadedImage.isValid()) {
        failOpening(true);
        return;
    }
    image = loadedImage.convertedToFormat(juce::Image::ARGB);
    decoded.store(true, std::memory_order_release);
}

bool ImageAsset::isLoaded()
{
    if (loaded.load(std::memory_order_acquire))
        return true;
    if (!decoded.load(std::memory_order_acquire) || Renderer::get() == nullptr)
        return false;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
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
