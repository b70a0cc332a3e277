#pragma once
// What a worker's context sharing the current one is for: a texture filled
// on another thread, then read on this one once the worker's fence allows.
#include "platform/gl/EglSharedContext.h"

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>

namespace testing_support {

// The first texel, as the current context reads it, of a 2 x 2 texture that a
// context sharing it filled with `rgba` on another thread; `error` says why
// when no such context could be had.
inline std::array<uint8_t, 4> fillOnAnotherThread(const std::array<uint8_t, 4>& rgba, std::string& error)
{
    const auto shared = platform::EglSharedContext::shareCurrent(error);
    if (!shared)
        return {};
    GLuint texture = 0;
    GLsync filled = nullptr;
    std::thread worker([&] {
        if (!shared->makeCurrent()) {
            error = "the shared context cannot be made current";
            return;
        }
        const std::array<uint8_t, 16> texels{rgba[0], rgba[1], rgba[2], rgba[3], rgba[0], rgba[1], rgba[2], rgba[3],
                                             rgba[0], rgba[1], rgba[2], rgba[3], rgba[0], rgba[1], rgba[2], rgba[3]};
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        filled = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        shared->release();
    });
    worker.join();
    if (filled == nullptr)
        return {};
    glWaitSync(filled, 0, GL_TIMEOUT_IGNORED);
    glDeleteSync(filled);
    std::array<uint8_t, 16> read{};
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
    return {read[0], read[1], read[2], read[3]};
}

} // namespace testing_support
