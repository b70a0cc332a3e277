#include "platform/media/VideoDecoder.h"

#include "platform/media/FileDemuxer.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace platform {

namespace {

// `frame` as BGRA in the rows `target` gives, scaled to wanted size (0 x 0:
// its own), through the caller's cached scaler.
bool convertToBgra(const AVFrame& frame, int wantedWidth, int wantedHeight, SwsContext*& scaler,
                   const VideoDecoder::Target& target, VideoFrame& out, std::string& error)
{
    const int sw = frame.width, sh = frame.height;
    const bool scaled = wantedWidth > 0 && wantedHeight > 0;
    const int w = scaled ? wantedWidth : sw, h = scaled ? wantedHeight : sh;
    int stride = FFALIGN(w * 4, 64);
    uint8_t* rows = target(w, h, stride);
    if (!rows || stride < w * 4) {
        error = "out of memory";
        return false;
    }
    // Shrinking averages the pixels it folds together; same size copies them.
    const int filter = (w == sw && h == sh) ? SWS_POINT : SWS_AREA;
    scaler = sws_getCachedContext(scaler, sw, sh, AVPixelFormat(frame.format), w, h, AV_PIX_FMT_BGRA, filter, nullptr,
                                  nullptr, nullptr);
    if (!scaler) {
        error = "no conversion to BGRA";
        return false;
    }
    uint8_t* planes[4] = {rows, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    sws_scale(scaler, frame.data, frame.linesize, 0, sh, planes, strides);
    out.width = w;
    out.height = h;
    out.pixels = rows;
    out.stride = stride;
    return true;
}

} // namespace

struct NativePicture::Frame {
    AVFrame* frame = av_frame_alloc();
    ~Frame() { av_frame_free(&frame); }
};

NativePicture::NativePicture() : held(std::make_unique<Frame>()) {}
NativePicture::~NativePicture() = default;

void NativePicture::clear()
{
    if (held->frame)
        av_frame_unref(held->frame);
}

BgraConverter::~BgraConverter() { sws_freeContext(scaler); }

void BgraConverter::setOutputSize(int width, int height)
{
    const bool valid = width > 0 && height > 0;
    wantedWidth = valid ? width : 0;
    wantedHeight = valid ? height : 0;
}

bool BgraConverter::convert(const NativePicture& picture, VideoFrame& out, const VideoDecoder::Target& target,
                            std::string& error)
{
    if (!picture.held->frame || !target) {
        error = "nothing to convert";
        return false;
    }
    out.presentationTime = picture.time;
    return convertToBgra(*picture.held->frame, wantedWidth, wantedHeight, scaler, target, out, error);
}

struct VideoDecoder::Impl {
    std::unique_ptr<FileDemuxer> demuxer;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    Output output = Output::Native;
    uint8_t* bgra = nullptr;
    int bgraStride = 0, bgraWidth = 0, bgraHeight = 0;
    int wantedWidth = 0, wantedHeight = 0;
    bool draining = false;

    ~Impl()
    {
        av_freep(&bgra);
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }

    // The decoder's own picture, kept from frame to frame.
    uint8_t* ownRows(int w, int h)
    {
        if (w != bgraWidth || h != bgraHeight) {
            av_freep(&bgra);
            bgraStride = FFALIGN(w * 4, 64);
            bgra = static_cast<uint8_t*>(av_malloc(size_t(bgraStride) * size_t(h)));
            bgraWidth = bgra ? w : 0;
            bgraHeight = bgra ? h : 0;
        }
        return bgra;
    }

    bool convert(VideoFrame& out, const Target& target, std::string& error)
    {
        const Target own = [this](int w, int h, int& stride) {
            uint8_t* rows = ownRows(w, h);
            stride = bgraStride;
            return rows;
        };
        return convertToBgra(*frame, wantedWidth, wantedHeight, scaler, target ? target : own, out, error);
    }
};

VideoDecoder::VideoDecoder(const std::string& path, Output output, int threads)
{
    auto demuxer = FileDemuxer::open(path, false, openError);
    if (!demuxer)
        return;
    const int index = demuxer->selectStream(-1);
    if (index < 0) {
        openError = "no video track";
        return;
    }
    auto i = std::make_unique<Impl>();
    i->output = output;
    i->stream = demuxer->context()->streams[index];
    const AVCodec* decoder = avcodec_find_decoder(i->stream->codecpar->codec_id);
    if (!decoder) {
        openError = "no decoder for this codec";
        return;
    }
    i->codec = avcodec_alloc_context3(decoder);
    i->packet = av_packet_alloc();
    i->frame = av_frame_alloc();
    if (!i->codec || !i->packet || !i->frame) {
        openError = "out of memory";
        return;
    }
    avcodec_parameters_to_context(i->codec, i->stream->codecpar);
    i->codec->pkt_timebase = i->stream->time_base;
    i->codec->thread_count = std::max(threads, 0);
    i->codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    const int opened = avcodec_open2(i->codec, decoder, nullptr);
    if (opened < 0) {
        openError = averror(opened);
        return;
    }
    i->demuxer = std::move(demuxer);
    impl = std::move(i);
}

VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::nextFrame(VideoFrame& out) { return nextFrame(out, nullptr); }

bool VideoDecoder::nextPicture(NativePicture& picture)
{
    VideoFrame frame;
    if (!impl || impl->output != Output::Native || !picture.held->frame || !nextFrame(frame))
        return false;
    av_frame_unref(picture.held->frame);
    av_frame_move_ref(picture.held->frame, impl->frame);
    picture.time = frame.presentationTime;
    return true;
}

bool VideoDecoder::nextFrame(VideoFrame& out, const Target& target)
{
    if (!impl)
        return false;
    for (;;) {
        const int received = avcodec_receive_frame(impl->codec, impl->frame);
        if (received == 0) {
            out.presentationTime = streamTime(impl->frame->best_effort_timestamp, impl->stream->time_base);
            out.width = impl->frame->width;
            out.height = impl->frame->height;
            out.pixels = nullptr;
            out.stride = 0;
            if (impl->output == Output::Native)
                return true;
            const bool converted = impl->convert(out, target, openError);
            // Back to the decoder's pool now rather than at the next call: it
            // would otherwise grow by a picture to decode the next one.
            av_frame_unref(impl->frame);
            return converted;
        }
        if (received == AVERROR_EOF)
            return false;
        if (received != AVERROR(EAGAIN)) {
            openError = averror(received);
            return false;
        }
        if (impl->draining)
            return false;
        av_packet_unref(impl->packet);
        const int read = av_read_frame(impl->demuxer->context(), impl->packet);
        if (read < 0) {
            impl->draining = true;
            avcodec_send_packet(impl->codec, nullptr);
            continue;
        }
        if (impl->packet->stream_index != impl->stream->index)
            continue;
        const int sent = avcodec_send_packet(impl->codec, impl->packet);
        // A damaged packet is skipped, as players do; the next key frame recovers.
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
            openError = averror(sent);
            return false;
        }
    }
}

} // namespace platform

namespace platform {

bool VideoDecoder::seek(const MediaTime& time)
{
    if (!impl || !time.valid)
        return false;
    const AVRational tb = impl->stream->time_base;
    const int64_t target = av_rescale_q_rnd(time.value, AVRational{1, time.timescale}, tb, AV_ROUND_DOWN);
    if (av_seek_frame(impl->demuxer->context(), impl->stream->index, target, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(impl->codec);
    impl->draining = false;
    return true;
}

void VideoDecoder::setOutputSize(int width, int height)
{
    if (!impl)
        return;
    const bool valid = width > 0 && height > 0;
    impl->wantedWidth = valid ? width : 0;
    impl->wantedHeight = valid ? height : 0;
}

MediaTime VideoDecoder::frameDuration() const
{
    if (!impl)
        return MediaTime::invalid();
    const AVRational rate = impl->stream->avg_frame_rate.num > 0 ? impl->stream->avg_frame_rate : impl->stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        return MediaTime::invalid();
    return MediaTime::make(rate.den, rate.num);
}

} // namespace platform
