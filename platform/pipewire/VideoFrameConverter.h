#pragma once
// Turns one received PipeWire video buffer into a BGRA picture, rows from the
// top: the RGB orders by hand, YUV (I420, NV12, YUY2) with libswscale. Planes
// come one per block or packed in one block in GStreamer's default layout.
// Every offset, stride and size the producer gives is checked against the
// mapped memory before a byte is read. YUV without a stated colour matrix is
// read as BT.601 below 720 lines and BT.709 from 720 on, limited range unless
// the format says full.
//
// Private to platform/pipewire (PipeWire's headers). One converter per stream,
// used on PipeWire's thread only; it keeps its swscale context between frames.
#include "platform/frames/LatestFrame.h"

#include <spa/buffer/buffer.h>
#include <spa/param/video/raw.h>

struct SwsContext;

namespace platform {

class VideoFrameConverter {
public:
    VideoFrameConverter() = default;
    ~VideoFrameConverter();
    VideoFrameConverter(const VideoFrameConverter&) = delete;
    VideoFrameConverter& operator=(const VideoFrameConverter&) = delete;

    // False (and `out` untouched or partly written) when the buffer does not
    // hold a whole picture of `format`.
    bool convert(const spa_video_info_raw& format, const spa_buffer& buffer, FrameBuffer& out);

private:
    SwsContext* scaler = nullptr;
    int scalerMatrix = -1;
    int scalerFullRange = -1;
};

} // namespace platform
