/*
 * Makes both render targets at construction with the same size and precision, and gives the buffer
 * its serial number and name.
 */
#include "renderer/DoubleBuffer.h"

#include <atomic>

namespace {
std::atomic<int32_t> lastSerial{0};
}

DoubleBuffer::DoubleBuffer(int32_t width, int32_t height, const std::string& name_, bool use32bit)
{
    allocate({width, height}, use32bit);
    // Serials start at 1, so the first buffer, if nameless, becomes "unnamed 1".
    id = ++lastSerial;
    name = name_.empty() ? "unnamed " + std::to_string(id) : name_;
}

void DoubleBuffer::allocate(const ivec2& size_, bool use32bit)
{
    auto* renderer = kestrava::lumaweave::Renderer::get();
    a = use32bit ? renderer->CreateFloatFbo(size_) : renderer->CreateFbo(size_);
    b = use32bit ? renderer->CreateFloatFbo(size_) : renderer->CreateFbo(size_);
    if (a && b)
        size = size_;
}
