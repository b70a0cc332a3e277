#pragma once
// Format and buffer parameters of the video streams of this folder. Private to
// platform/pipewire: it includes PipeWire's headers.
#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/format-utils.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <cstdint>
#include <vector>

namespace platform::pods {

// The one format an output offers: BGRA at a fixed size, any frame rate.
inline const spa_pod* sourceFormat(spa_pod_builder& b, int32_t width, int32_t height)
{
    spa_rectangle size{uint32_t(width), uint32_t(height)};
    spa_fraction variable{0, 1};
    spa_fraction maxDefault{60, 1}, maxMin{1, 1}, maxMax{1000, 1};
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
        SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRA),
        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&variable),
        SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_CHOICE_RANGE_Fraction(&maxDefault, &maxMin, &maxMax)));
}

// The formats an input reads: the 8-bit RGB orders with and without alpha,
// and the YUV forms cameras and encoders send most (I420, NV12, YUY2).
inline constexpr uint32_t readableFormats[] = {
    SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGB,
    SPA_VIDEO_FORMAT_BGR,  SPA_VIDEO_FORMAT_I420, SPA_VIDEO_FORMAT_NV12, SPA_VIDEO_FORMAT_YUY2,
};

inline bool isReadableFormat(uint32_t format)
{
    for (const uint32_t f : readableFormats)
        if (f == format)
            return true;
    return false;
}

// The raw video formats a format (or an enumeration of formats) offers.
inline std::vector<uint32_t> videoFormatsOf(const spa_pod* param)
{
    std::vector<uint32_t> formats;
    const spa_pod_prop* prop = spa_pod_find_prop(param, nullptr, SPA_FORMAT_VIDEO_format);
    if (prop == nullptr)
        return formats;
    uint32_t count = 0, choice = 0;
    const spa_pod* values = spa_pod_get_values(&prop->value, &count, &choice);
    if (values == nullptr || values->type != SPA_TYPE_Id)
        return formats;
    const auto* ids = static_cast<const uint32_t*>(SPA_POD_BODY_CONST(values));
    // An enumeration repeats its default first.
    for (uint32_t n = choice == SPA_CHOICE_None ? 0 : (count > 1 ? 1 : 0); n < count && n < 64; ++n)
        formats.push_back(ids[n]);
    return formats;
}

// What an input accepts: the readable formats, any size up to maxSide.
inline const spa_pod* clientFormats(spa_pod_builder& b, int32_t maxSide)
{
    spa_rectangle sizeDefault{1280, 720}, sizeMin{1, 1}, sizeMax{uint32_t(maxSide), uint32_t(maxSide)};
    spa_fraction rateDefault{30, 1}, rateMin{0, 1}, rateMax{1000, 1};
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
        SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_CHOICE_ENUM_Id(10, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_BGRA,
                                                        SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_BGRx,
                                                        SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGB,
                                                        SPA_VIDEO_FORMAT_BGR, SPA_VIDEO_FORMAT_I420,
                                                        SPA_VIDEO_FORMAT_NV12, SPA_VIDEO_FORMAT_YUY2),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&sizeDefault, &sizeMin, &sizeMax),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rateDefault, &rateMin, &rateMax)));
}

// What an input takes as buffers of a readable format: one block holding
// every plane in GStreamer's default layout (GStreamer's pipewiresink copies
// a picture's one memory into as many blocks as the buffer has, and fails
// when there are more), at the usual strides.
inline const spa_pod* clientBuffers(spa_pod_builder& b, const spa_video_info_raw& format)
{
    const int64_t width = format.size.width, height = format.size.height;
    const int64_t evenWidth = width + (width & 1), evenHeight = height + (height & 1);
    const auto roundUp4 = [](int64_t v) { return (v + 3) / 4 * 4; };
    int64_t stride = roundUp4(width * 4), size = 0;
    switch (format.format) {
    case SPA_VIDEO_FORMAT_I420:
        stride = roundUp4(width);
        size = stride * evenHeight + 2 * roundUp4(evenWidth / 2) * (evenHeight / 2);
        break;
    case SPA_VIDEO_FORMAT_NV12:
        stride = roundUp4(width);
        size = stride * evenHeight + stride * (evenHeight / 2);
        break;
    case SPA_VIDEO_FORMAT_YUY2:
        stride = roundUp4(evenWidth * 2);
        break;
    case SPA_VIDEO_FORMAT_RGB:
    case SPA_VIDEO_FORMAT_BGR:
        stride = roundUp4(width * 3);
        break;
    default:
        break;
    }
    if (size == 0)
        size = stride * height;
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
        SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
        SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(int32_t(size)),
        SPA_PARAM_BUFFERS_stride, SPA_POD_Int(int32_t(stride)),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
}

// Shared-memory buffers of one plane, `stride` x `height` bytes.
inline const spa_pod* sharedMemoryBuffers(spa_pod_builder& b, int32_t stride, int32_t height)
{
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
        SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
        SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * height),
        SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
}

inline const spa_pod* headerMeta(spa_pod_builder& b)
{
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
        SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
}

} // namespace platform::pods
