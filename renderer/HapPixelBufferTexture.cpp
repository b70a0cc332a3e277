/*
 * Checks a decoded frame and copies its compressed planes into GL textures. setDecodedFrame does
 * all the work in one pass: it records the frame, tests its size, then for each plane finds the GL
 * format, checks the byte count, gets a texture and fills it. The valid flag links it to the
 * header's accessors, which give 0 for names and sizes until a frame has passed. Textures survive
 * from call to call and are replaced only when they are too small or of another format.
 */
#include "renderer/HapPixelBufferTexture.h"

#include "foundation/Console.h"
#include "renderer/ContextLifetime.h"
#include "renderer/OpenGLTexture.h"
#include "renderer/GlState.h"
#include "renderer/PixelUploadScope.h"

#include <cstdarg>
#include <cstdio>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleMessage;

namespace {

constexpr const char* kWhere = "-[HapPixelBufferTexture setDecodedFrame:]";

// The attribute lets the compiler check the arguments against the format. It needs this separate
// declaration, as GCC does not take it after the parameter list of a definition.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Console::write(ConsoleMessage(ConsoleError, text));
}

// GL internal format and bits per pixel of a plane's pixel format code.
bool planeFormat(uint32_t code, int plane, GLenum& internalFormat, int& bitsPerPixel)
{
    switch (code) {
    case platform::hap::kPixelDXT1: internalFormat = GL_COMPRESSED_RGB_S3TC_DXT1_EXT; bitsPerPixel = 4; return true;
    // Scaled YCoCg is stored in ordinary DXT5 blocks, so GL takes it as such; turning it into
    // colour is left to the shader that samples it.
    case platform::hap::kPixelDXT5:
    case platform::hap::kPixelYCoCgDXT5: internalFormat = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT; bitsPerPixel = 8; return true;
    // Two-plane codes: plane 0 is colour at 8 bits per pixel, plane 1 a single channel at 4.
    case platform::hap::fourCC('C', 'C', 'X', 'Y'):
    case platform::hap::kPixelYCoCgAlpha:
        internalFormat = plane == 0 ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : GL_COMPRESSED_RED_RGTC1;
        bitsPerPixel = plane == 0 ? 8 : 4;
        return true;
    case platform::hap::kPixelRGTC1: internalFormat = GL_COMPRESSED_RED_RGTC1; bitsPerPixel = 4; return true;
    default: return false;
    }
}

} // namespace

HapPixelBufferTexture::TextureName::TextureName() { glGenTextures(1, &id); }

HapPixelBufferTexture::TextureName::~TextureName()
{
    if (!kestrava::lumaweave::AbandonGlObjects::active())
        glDeleteTextures(1, &id);
}

HapPixelBufferTexture::HapPixelBufferTexture() = default;

HapPixelBufferTexture::~HapPixelBufferTexture() = default;

void HapPixelBufferTexture::setDecodedFrame(std::shared_ptr<const platform::hap::Frame> newFrame)
{
    // Kept even when a check below fails: HapFrameTexture::picture compares decodedFrame() with
    // its frame to tell a failed upload from one that never began because the fence wait ran out.
    frame = std::move(newFrame);
    valid = false;
    if (!frame) {
        report("\t\terr: decodedFrame nil, bailing. %s", kWhere);
        return;
    }
    pictureWidth = unsigned(frame->width);
    pictureHeight = unsigned(frame->height);
    const int c = frame->dxtWidth, r = frame->dxtHeight;
    // The formats code blocks of 4 x 4 texels, so the block grid must be whole; the picture itself
    // may be smaller, such as 1918 wide in a grid of 1920.
    if (c <= 0 || r <= 0 || c % 4 != 0 || r % 4 != 0) {
        report("\t\terr: width isn't a multiple of 4, bailing. %s", kWhere);
        return;
    }
    if (maxSize == 0)
        maxSize = kestrava::lumaweave::maxTextureSize();
    if (c > maxSize || r > maxSize) {
        report("\t\terr: frame of %d x %d exceeds the largest texture size %d, bailing. %s", c, r, maxSize, kWhere);
        return;
    }
    count = frame->planeCount;
    // The arrays hold two planes. A frame without planes skips the loop and stays not valid.
    for (int i = 0; i < count && i < 2; ++i) {
        const platform::hap::Plane& plane = frame->planes[i];
        GLenum internalFormat = 0;
        int bits = 0;
        if (!planeFormat(plane.pixelFormat, i, internalFormat, bits)) {
            const uint32_t code = plane.pixelFormat;
            report("\t\terr: unrecognized pixel format (%X) at index %d in %s", code, i, kWhere);
            report("%s, %c%c%c%c", "\t\tpixel format fourcc is", char(code >> 24), char(code >> 16), char(code >> 8), char(code));
            valid = false;
            return;
        }
        // For 1920 x 1080 at 4 bits this is 1080 * 960 = 1036800 bytes, at 8 bits twice that.
        const uint64_t required = uint64_t(r) * (uint64_t(c) * uint64_t(bits) / 8);
        if (uint64_t(plane.data.size()) < required) {
            report("\t\terr: new data length incorrect, %d vs %ld in %s", int(required), long(plane.data.size()), kWhere);
            // An earlier plane may have set this to true already; one bad plane makes the whole
            // frame not valid.
            valid = false;
            return;
        }
        valid = true;
        kestrava::lumaweave::GlState::get().activeTexture(0);
        const kestrava::lumaweave::PixelUploadScope upload;
        // A 1280 x 720 frame reuses a 1920 x 1080 texture and fills only its corner, which is why
        // picture and texture sizes are kept apart.
        if (textures[i] && backingWidths[i] >= unsigned(c) && backingHeights[i] >= unsigned(r) &&
            internalFormats[i] == internalFormat) {
            glBindTexture(GL_TEXTURE_2D, textures[i]->id);
        } else {
            textures[i] = std::make_unique<TextureName>();
            glBindTexture(GL_TEXTURE_2D, textures[i]->id);
            // The block grid's own size, not the next power of two: sampling a
            // picture that fills its texture needs no clamp, and the texture
            // is up to four times smaller.
            backingWidths[i] = unsigned(c);
            backingHeights[i] = unsigned(r);
            // The default minifying filter expects mipmaps; with level 0 alone the texture would
            // be incomplete.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), GLsizei(backingWidths[i]), GLsizei(backingHeights[i]), 0,
                         GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
            internalFormats[i] = internalFormat;
        }
        // GL wants exactly the region's byte count here, so `required` is passed even when the
        // plane's data is longer.
        glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, c, r, internalFormat, GLsizei(required), plane.data.data());
    }
}
