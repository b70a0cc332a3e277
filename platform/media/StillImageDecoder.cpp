/*
 * Reads the size of a PNG or JPEG from its header bytes and decodes such an image to tightly
 * packed BGRA. The type is told from the leading bytes alone. Decoding first takes the size from
 * the header and tests it against the limits, so an oversized picture is refused before a decoder
 * is created. The decoded frame must then have that same size before it is converted. A failed
 * decode leaves the output image as it was.
 */
#include "platform/media/StillImageDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <memory>

namespace platform {

namespace {

enum class Kind { None, Png, Jpeg };

uint32_t bigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
int bigEndian16(const uint8_t* p) { return int(p[0]) << 8 | p[1]; }

// The size is tested before any byte is read, so short or empty data simply gives None.
Kind kindOf(const uint8_t* data, size_t size)
{
    static const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= sizeof(png) && std::memcmp(data, png, sizeof(png)) == 0)
        return Kind::Png;
    if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff)
        return Kind::Jpeg;
    return Kind::None;
}

bool pngSize(const uint8_t* data, size_t size, int& width, int& height)
{
    // Signature, then the IHDR chunk: length, type, width, height.
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    const uint32_t w = bigEndian32(data + 16), h = bigEndian32(data + 20);
    // Both must fit an int, and zero is no valid size.
    if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff)
        return false;
    width = int(w);
    height = int(h);
    return true;
}

bool jpegSize(const uint8_t* data, size_t size, int& width, int& height)
{
    // Walks the marker segments up to the first start-of-frame; every length
    // is checked against what is left.
    size_t at = 2;
    // Four bytes cover a marker and its length field, the least that the loop body reads.
    while (at + 4 <= size) {
        if (data[at] != 0xff)
            return false;
        const uint8_t marker = data[at + 1];
        if (marker == 0xff) { // fill byte
            ++at;
            continue;
        }
        // These markers stand alone, with no length field after them.
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            at += 2;
            continue;
        }
        if (marker == 0xd9 || marker == 0xda) // end of image, start of scan: no frame header before
            return false;
        // The length counts its own two bytes but not the marker, so it is at least 2. A segment
        // at 2 with length 16 ends at 20, where the next marker is expected.
        const int length = bigEndian16(data + at + 2);
        if (length < 2 || at + 2 + size_t(length) > size)
            return false;
        // C4, C8 and CC lie in the same range but are not frame headers: Huffman tables, a
        // reserved code and arithmetic coding conditions.
        const bool startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (startOfFrame) {
            // Two bytes of length, one of sample precision, two of height and two of width: 7 in
            // all, with the height stored before the width.
            if (length < 7)
                return false;
            height = bigEndian16(data + at + 5);
            width = bigEndian16(data + at + 7);
            return width > 0 && height > 0;
        }
        at += 2 + size_t(length);
    }
    return false;
}

// FFmpeg's free functions take the address of the pointer, so they cannot serve as unique_ptr
// deleters directly.
struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

} // namespace

// Looks at header bytes only, so success does not mean that the picture can be decoded. Use width
// and height only after true; a JPEG frame header with a zero side writes them and still returns
// false.
bool readStillImageSize(const uint8_t* data, size_t size, int& width, int& height)
{
    switch (kindOf(data, size)) {
    case Kind::Png:
        return pngSize(data, size, width, height);
    case Kind::Jpeg:
        return jpegSize(data, size, width, height);
    case Kind::None:
        break;
    }
    return false;
}

bool decodeStillImage(const uint8_t* data, size_t size, const StillImageLimits& limits, StillImage& image,
                      std::string& error)
{
    const Kind kind = kindOf(data, size);
    int width = 0, height = 0;
    if (kind == Kind::None || !readStillImageSize(data, size, width, height)) {
        error = "not a PNG or JPEG image";
        return false;
    }
    if (width > limits.largestSide || height > limits.largestSide ||
        int64_t(width) * height > limits.largestPixelCount) {
        error = "picture of " + std::to_string(width) + " x " + std::to_string(height) + " is too large";
        return false;
    }

    // FFmpeg decodes single JPEG pictures with its Motion JPEG decoder.
    const AVCodec* codec = avcodec_find_decoder(kind == Kind::Png ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG);
    std::unique_ptr<AVCodecContext, CodecContextFree> context(codec ? avcodec_alloc_context3(codec) : nullptr);
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!context || !packet || !frame) {
        error = "no image decoder";
        return false;
    }
    // The decoder enforces the same bound on whatever size it finds itself.
    context->max_pixels = limits.largestPixelCount;
    // One picture gains nothing from frame threads, which would only delay its output.
    context->thread_count = 1;
    int result = avcodec_open2(context.get(), codec, nullptr);
    if (result >= 0)
        result = av_new_packet(packet.get(), int(size)); // adds the zeroed padding decoders read past the end
    if (result < 0) {
        error = errorText(result);
        return false;
    }
    // av_new_packet allocated the packet's own buffer, so the caller's data is not needed after
    // this copy.
    std::memcpy(packet->data, data, size);
    result = avcodec_send_packet(context.get(), packet.get());
    if (result >= 0) {
        // An empty packet marks the end of input, so the decoder hands out a frame it might
        // otherwise hold back while waiting for more.
        avcodec_send_packet(context.get(), nullptr);
        result = avcodec_receive_frame(context.get(), frame.get());
    }
    if (result < 0) {
        error = errorText(result);
        return false;
    }
    // The limits were tested on the header's size, and the buffer and scaler below are set up from
    // it, so a frame of another size must not get through.
    if (frame->width != width || frame->height != height || frame->width <= 0 || frame->height <= 0) {
        error = "damaged image";
        return false;
    }

    // Source and target have the same size, so only the pixel format changes and the cheapest
    // filter is enough.
    std::unique_ptr<SwsContext, ScalerFree> scaler(sws_getContext(width, height, AVPixelFormat(frame->format), width,
                                                                  height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                                                                  nullptr, nullptr));
    if (!scaler) {
        error = "unsupported pixel format";
        return false;
    }
    // The output is first touched here, after the last step that can return an error.
    image.width = width;
    image.height = height;
    image.bgra.assign(size_t(width) * size_t(height) * 4, 0);
    // BGRA is a packed format, so only the first plane and stride are used; rows follow each other
    // without padding.
    uint8_t* planes[4] = {image.bgra.data(), nullptr, nullptr, nullptr};
    int strides[4] = {width * 4, 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, height, planes, strides);
    return true;
}

} // namespace platform
