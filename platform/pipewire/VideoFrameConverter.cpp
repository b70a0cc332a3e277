/*
 * Checks that a producer's buffer holds a whole picture, then writes it as BGRA. convert derives
 * the row bytes, row count and default stride of each plane from the format, then finds the
 * planes, either one per block or packed in the first. blockBytes bounds the memory of a block and
 * fits tests each plane against it; the output is resized only once all planes have passed. RGB
 * orders are then copied or reordered by hand, while YUV goes through a swscale context kept from
 * call to call.
 */
#include "platform/pipewire/VideoFrameConverter.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace platform {

namespace {

// Borrowed from the producer's buffer, so valid only until that buffer is queued again.
struct Plane {
    const uint8_t* data = nullptr;
    uint64_t stride = 0;
};

// Rounds up to a multiple of `to`, which must not be zero: 1366 * 3 = 4098 becomes 4100 for 4.
uint64_t roundUp(uint64_t value, uint64_t to) { return (value + to - 1) / to * to; }

// The readable bytes of one block, from its chunk's offset on.
bool blockBytes(const spa_data& data, const uint8_t*& start, uint64_t& available)
{
    // An offset equal to maxsize passes with nothing available; fits then refuses the plane.
    if (data.data == nullptr || data.chunk == nullptr || data.chunk->offset > data.maxsize)
        return false;
    start = static_cast<const uint8_t*>(data.data) + data.chunk->offset;
    available = data.maxsize - data.chunk->offset;
    // A chunk size of 0 counts as not stated, and a larger one never extends past the block. With
    // maxsize 1000 and offset 100, size 400 gives 400 bytes, while 0 or 5000 gives 900.
    if (data.chunk->size != 0 && data.chunk->size < available)
        available = data.chunk->size;
    return true;
}

// The last row needs only its own bytes, not a full stride: 3 rows of 10 bytes at stride 12 take 2
// * 12 + 10 = 34. The offset is compared first so that the unsigned subtraction cannot wrap.
bool fits(uint64_t offset, uint64_t stride, uint64_t rowBytes, uint64_t rows, uint64_t available)
{
    return stride >= rowBytes && rows > 0 && offset <= available
        && stride * (rows - 1) + rowBytes <= available - offset;
}

} // namespace

// sws_freeContext accepts null, which is what a converter that met only RGB still holds.
VideoFrameConverter::~VideoFrameConverter() { sws_freeContext(scaler); }

bool VideoFrameConverter::convert(const spa_video_info_raw& format, const spa_buffer& buffer, FrameBuffer& out)
{
    const uint64_t width = format.size.width, height = format.size.height;
    if (buffer.n_datas < 1 || width == 0 || height == 0)
        return false;
    // Rounded up so that odd edges keep their chroma: 5x3 pixels have 3x2 chroma samples.
    const uint64_t chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;

    // Each plane: its bytes per row, rows, and GStreamer's default stride.
    struct Shape {
        uint64_t rowBytes, rows, defaultStride;
    };
    Shape shapes[3];
    int planes = 1;
    AVPixelFormat yuv = AV_PIX_FMT_NONE;
    switch (format.format) {
    case SPA_VIDEO_FORMAT_BGRA:
    case SPA_VIDEO_FORMAT_RGBA:
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_RGBx:
        shapes[0] = {width * 4, height, width * 4};
        break;
    case SPA_VIDEO_FORMAT_RGB:
    case SPA_VIDEO_FORMAT_BGR:
        shapes[0] = {width * 3, height, roundUp(width * 3, 4)};
        break;
    case SPA_VIDEO_FORMAT_YUY2:
        // Two pixels share four bytes, and an odd last pixel takes a whole group: width 5 needs 12
        // bytes.
        shapes[0] = {chromaWidth * 4, height, roundUp(chromaWidth * 4, 4)};
        yuv = AV_PIX_FMT_YUYV422;
        break;
    case SPA_VIDEO_FORMAT_I420:
        planes = 3;
        shapes[0] = {width, height, roundUp(width, 4)};
        shapes[1] = shapes[2] = {chromaWidth, chromaHeight, roundUp(chromaWidth, 4)};
        yuv = AV_PIX_FMT_YUV420P;
        break;
    case SPA_VIDEO_FORMAT_NV12:
        planes = 2;
        shapes[0] = {width, height, roundUp(width, 4)};
        // U and V alternate in one plane, so width 5 needs 6 bytes per row, within a default
        // stride of 8.
        shapes[1] = {chromaWidth * 2, chromaHeight, roundUp(width, 4)};
        yuv = AV_PIX_FMT_NV12;
        break;
    default:
        return false;
    }

    Plane plane[3];
    // Single-plane formats always take this branch, so only I420 and NV12 can reach the packed
    // one. Blocks beyond the planes are ignored.
    if (buffer.n_datas >= uint32_t(planes)) {
        for (int p = 0; p < planes; ++p) {
            const spa_data& data = buffer.datas[p];
            uint64_t available = 0;
            if (!blockBytes(data, plane[p].data, available))
                return false;
            // A stride of zero or less counts as not given.
            plane[p].stride = data.chunk->stride > 0 ? uint64_t(data.chunk->stride) : shapes[p].defaultStride;
            if (!fits(0, plane[p].stride, shapes[p].rowBytes, shapes[p].rows, available))
                return false;
        }
    } else {
        // All planes in one block, one after the other, as GStreamer lays
        // them out; the chroma rows follow the luma stride's proportion.
        const uint8_t* start = nullptr;
        uint64_t available = 0;
        if (!blockBytes(buffer.datas[0], start, available))
            return false;
        const int32_t given = buffer.datas[0].chunk->stride;
        const uint64_t lumaStride = given > 0 ? uint64_t(given) : shapes[0].defaultStride;
        uint64_t offset = 0;
        for (int p = 0; p < planes; ++p) {
            uint64_t stride = lumaStride;
            // Half the luma stride is not always the default chroma stride: at width 636 luma has
            // 636, but chroma has 318 rounded up to 320. Only a luma stride that differs from the
            // default is halved. NV12 chroma keeps the luma stride.
            if (p > 0 && format.format == SPA_VIDEO_FORMAT_I420)
                stride = lumaStride == shapes[0].defaultStride ? shapes[p].defaultStride : lumaStride / 2;
            // Chroma starts after an even number of luma rows: at height 5 and stride 8 its offset
            // is 6 * 8 = 48. The check below still asks only for the 5 real rows.
            const uint64_t rows = p == 0 && planes > 1 ? roundUp(height, 2) : shapes[p].rows;
            if (!fits(offset, stride, shapes[p].rowBytes, shapes[p].rows, available))
                return false;
            plane[p] = {start + offset, stride};
            offset += stride * rows;
        }
    }

    out.resize(int32_t(width), int32_t(height));
    if (yuv == AV_PIX_FMT_NONE) {
        const bool redFirst = format.format == SPA_VIDEO_FORMAT_RGBA || format.format == SPA_VIDEO_FORMAT_RGBx
            || format.format == SPA_VIDEO_FORMAT_RGB;
        const bool opaque = format.format != SPA_VIDEO_FORMAT_BGRA && format.format != SPA_VIDEO_FORMAT_RGBA;
        // Bytes per source pixel, 4 or 3.
        const uint64_t in = shapes[0].rowBytes / width;
        for (uint64_t y = 0; y < height; ++y) {
            const uint8_t* src = plane[0].data + plane[0].stride * y;
            uint8_t* dst = out.row(int32_t(y));
            if (format.format == SPA_VIDEO_FORMAT_BGRA) {
                // Copied row by row without the padding, as source and target strides may differ.
                std::memcpy(dst, src, size_t(width) * 4);
                continue;
            }
            for (uint64_t x = 0; x < width; ++x, src += in, dst += 4) {
                // The target order is B, G, R, A: RGBA 10, 20, 30, 40 becomes 30, 20, 10, 40, and
                // formats without alpha get 255.
                dst[0] = redFirst ? src[2] : src[0];
                dst[1] = src[1];
                dst[2] = redFirst ? src[0] : src[2];
                dst[3] = opaque ? 255 : src[3];
            }
        }
        return true;
    }

    SwsContext* const previous = scaler;
    // Returns the same context while size and format stay the same, otherwise frees it and makes
    // another. The result must therefore replace scaler, even when it is null.
    scaler = sws_getCachedContext(scaler, int(width), int(height), yuv, int(width), int(height), AV_PIX_FMT_BGRA,
                                  SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (scaler == nullptr)
        return false;
    // Stays in force when the format states none of the four matrices below.
    int matrix = height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    if (format.color_matrix == SPA_VIDEO_COLOR_MATRIX_BT709)
        matrix = SWS_CS_ITU709;
    else if (format.color_matrix == SPA_VIDEO_COLOR_MATRIX_BT601)
        matrix = SWS_CS_ITU601;
    else if (format.color_matrix == SPA_VIDEO_COLOR_MATRIX_SMPTE240M)
        matrix = SWS_CS_SMPTE240M;
    else if (format.color_matrix == SPA_VIDEO_COLOR_MATRIX_BT2020)
        matrix = SWS_CS_BT2020;
    const int fullRange = format.color_range == SPA_VIDEO_COLOR_RANGE_0_255 ? 1 : 0;
    if (scaler != previous || matrix != scalerMatrix || fullRange != scalerFullRange) {
        // The output is full range, with brightness 0 and with contrast and saturation at 1.0 in
        // 16.16 fixed point (1 << 16).
        sws_setColorspaceDetails(scaler, sws_getCoefficients(matrix), fullRange, sws_getCoefficients(SWS_CS_DEFAULT),
                                 1, 0, 1 << 16, 1 << 16);
        scalerMatrix = matrix;
        scalerFullRange = fullRange;
    }
    // swscale takes four entries; planes the format lacks stay null with stride 0.
    const uint8_t* sources[4] = {plane[0].data, plane[1].data, plane[2].data, nullptr};
    const int strides[4] = {int(plane[0].stride), int(plane[1].stride), int(plane[2].stride), 0};
    uint8_t* targets[4] = {out.row(0), nullptr, nullptr, nullptr};
    const int targetStrides[4] = {out.stride, 0, 0, 0};
    // sws_scale returns the rows it wrote, so a short or failed run gives false.
    return sws_scale(scaler, sources, strides, 0, int(height), targets, targetStrides) == int(height);
}

} // namespace platform
