// Sections: the scaler cache for converting bands of rows; NativePicture, a
// decoded frame as FFmpeg gave it, converted to BGRA where it is uploaded;
// BgraConverter; VideoDecoder::Impl, opening and decoding with FFmpeg; the
// kept BGRA row buffers shared by every decoder; seeking, key frames and the
// frame duration.
#include "platform/media/VideoDecoder.h"

#include "platform/media/FileDemuxer.h"
#include "platform/memory/HeldMemory.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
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

// Scalers for bands of pictures, one set per converting thread (a scaler is
// not safe to share): kept by size and format, since sws_getCachedContext
// makes a new one for every call with a full-range (yuvj) format. Bounded:
// three band heights (first, middle, last) of a few picture sizes.
class BandScalers {
public:
    ~BandScalers()
    {
        for (auto& k : kept)
            sws_freeContext(k.scaler);
    }
    SwsContext* get(int width, int height, AVPixelFormat format)
    {
        for (auto it = kept.begin(); it != kept.end(); ++it)
            if (it->width == width && it->height == height && it->format == format) {
                std::rotate(kept.begin(), it, std::next(it)); // most recent first
                return kept.front().scaler;
            }
        SwsContext* made = sws_getContext(width, height, format, width, height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                                          nullptr, nullptr);
        if (!made)
            return nullptr;
        if (kept.size() == kMost) {
            sws_freeContext(kept.back().scaler);
            kept.pop_back();
        }
        kept.insert(kept.begin(), {width, height, format, made});
        return made;
    }

private:
    static constexpr size_t kMost = 16;
    struct Kept {
        int width, height;
        AVPixelFormat format;
        SwsContext* scaler;
    };
    std::vector<Kept> kept;
};

// The pictures of one decoder's pool, counted as FFmpeg hands them out
// (held::DecoderPictures). Its pool makes a picture only when none it made is
// free, and keeps them all until the decoder closes, so while open it holds
// the most it ever had in use at once; once closed, those still held.
// Pictures outlive their decoder (a player's queue holds them), so each
// holds the tally too. A new picture size makes a new pool, which this
// counts as the old one's growth.
class PoolTally {
public:
    void taken(int64_t bytes, int64_t pieces)
    {
        const std::lock_guard<std::mutex> hold(lock);
        inUse.bytes += bytes;
        inUse.pieces += pieces;
        const held::Tally grown{std::max<int64_t>(inUse.bytes - most.bytes, 0),
                                std::max<int64_t>(inUse.pieces - most.pieces, 0)};
        most.bytes += grown.bytes;
        most.pieces += grown.pieces;
        held::add(held::Holder::DecoderPictures, grown.bytes, grown.pieces);
    }
    void given(int64_t bytes, int64_t pieces)
    {
        const std::lock_guard<std::mutex> hold(lock);
        inUse.bytes -= bytes;
        inUse.pieces -= pieces;
        if (closed)
            held::add(held::Holder::DecoderPictures, -bytes, -pieces);
    }
    void close()
    {
        const std::lock_guard<std::mutex> hold(lock);
        closed = true;
        held::add(held::Holder::DecoderPictures, inUse.bytes - most.bytes, inUse.pieces - most.pieces);
    }

private:
    std::mutex lock;
    held::Tally inUse, most;
    bool closed = false;
};

// One buffer of a picture, wrapped so that its tally hears when it goes back.
struct CountedBuffer {
    AVBufferRef* pooled;
    std::shared_ptr<PoolTally> tally;
    int64_t pieces;

    static void release(void* opaque, uint8_t*)
    {
        std::unique_ptr<CountedBuffer> counted(static_cast<CountedBuffer*>(opaque));
        const int64_t bytes = int64_t(counted->pooled->size);
        av_buffer_unref(&counted->pooled);
        counted->tally->given(bytes, counted->pieces);
    }
};

// FFmpeg's own allocation, each buffer counted while anyone holds it. Called
// on the decoding threads (see thread_safe_callbacks below).
int countedPicture(AVCodecContext* codec, AVFrame* frame, int flags)
{
    const int got = avcodec_default_get_buffer2(codec, frame, flags);
    if (got < 0 || !codec->opaque)
        return got;
    const auto& tally = *static_cast<const std::shared_ptr<PoolTally>*>(codec->opaque);
    for (int i = 0; i < AV_NUM_DATA_POINTERS && frame->buf[i]; ++i) {
        auto counted = std::make_unique<CountedBuffer>(CountedBuffer{frame->buf[i], tally, i == 0 ? 1 : 0});
        AVBufferRef* wrapper = av_buffer_create(frame->buf[i]->data, frame->buf[i]->size, CountedBuffer::release,
                                                counted.get(), 0);
        if (!wrapper)
            continue; // uncounted, not lost
        tally->taken(int64_t(frame->buf[i]->size), counted->pieces);
        frame->buf[i] = wrapper;
        counted.release();
    }
    return got;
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

int NativePicture::width() const { return held->frame && held->frame->buf[0] ? held->frame->width : 0; }
int NativePicture::height() const { return held->frame && held->frame->buf[0] ? held->frame->height : 0; }

size_t NativePicture::bytes() const
{
    size_t total = 0;
    for (int i = 0; held->frame && i < AV_NUM_DATA_POINTERS && held->frame->buf[i]; ++i)
        total += held->frame->buf[i]->size;
    return total;
}

const uint8_t* NativePicture::bgraRows(int first, int count, int& stride, BgraRows& band) const
{
    const AVFrame* f = held->frame;
    const int w = width(), h = height();
    if (count <= 0 || first < 0 || first > h - count)
        return nullptr;
    const auto format = AVPixelFormat(f->format);
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
    if (!layout || (layout->flags & AV_PIX_FMT_FLAG_HWACCEL) || !sws_isSupportedInput(format))
        return nullptr;
    // A band is converted as a picture of its own, starting and ending on a
    // chroma row, so that the scaler takes the same path and chroma rows as
    // for the whole picture. Pictures of more than 8 bits are converted with
    // rows of the picture around the band, starting on a row of the scaler's
    // 8-row dither pattern: its chroma filter and dither then see what they
    // see in the whole picture (without them, rows at band edges differ by up
    // to 3 levels). 8-bit pictures convert row by row and need none.
    const bool deep = layout->comp[0].depth > 8;
    const int align = deep ? 8 : 1 << layout->log2_chroma_h;
    const int margin = deep ? 2 : 0;
    const int top = std::max(0, first - margin) / align * align;
    const int bottom = std::min(h, (first + count + margin + align - 1) / align * align);
    thread_local BandScalers scalers;
    SwsContext* scaler = scalers.get(w, bottom - top, format);
    if (!scaler)
        return nullptr;
    const uint8_t* source[4] = {};
    const bool palette = layout->flags & AV_PIX_FMT_FLAG_PAL;
    for (int plane = 0; plane < 4 && f->data[plane]; ++plane) {
        const bool chroma = plane == 1 || plane == 2;
        const int row = palette && plane == 1 ? 0 : chroma ? top >> layout->log2_chroma_h : top;
        source[plane] = f->data[plane] + ptrdiff_t(f->linesize[plane]) * row;
    }
    stride = FFALIGN(w * 4, 64);
    band.resize(size_t(stride) * size_t(bottom - top));
    uint8_t* planes[4] = {band.data(), nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    sws_scale(scaler, source, f->linesize, 0, bottom - top, planes, strides);
    return band.data() + ptrdiff_t(stride) * (first - top);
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
    std::shared_ptr<PoolTally> pictures = std::make_shared<PoolTally>();

    ~Impl()
    {
        av_freep(&bgra);
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        pictures->close();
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
    i->codec->opaque = &i->pictures;
    i->codec->get_buffer2 = countedPicture;
#if LIBAVCODEC_VERSION_MAJOR < 60
    // Counting is safe on any thread; without this, frame threads would
    // hand every allocation to one thread and wait for it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    i->codec->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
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
            out.presentationTime = impl->demuxer->timeOf(impl->frame->best_effort_timestamp, impl->stream->time_base);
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

namespace {

struct KeptBgraRows {
    struct Idle {
        std::unique_ptr<BgraRows> rows;
        std::chrono::steady_clock::time_point since;
    };
    std::mutex lock;
    std::vector<Idle> idle; // the last given back at the end
};

KeptBgraRows& keptBgraRows()
{
    // Never destroyed: rows lent out may come back while statics are torn down.
    static auto* kept = new KeptBgraRows;
    return *kept;
}

} // namespace

std::shared_ptr<BgraRows> borrowBgraRows()
{
    auto& kept = keptBgraRows();
    std::unique_ptr<BgraRows> rows;
    {
        std::lock_guard<std::mutex> hold(kept.lock);
        if (!kept.idle.empty()) {
            rows = std::move(kept.idle.back().rows);
            kept.idle.pop_back();
            held::add(held::Holder::IdleConversionRows, -int64_t(rows->capacity()), -1);
        }
    }
    if (!rows)
        rows = std::make_unique<BgraRows>();
    return std::shared_ptr<BgraRows>(rows.release(), [](BgraRows* given) {
        std::unique_ptr<BgraRows> back(given);
        auto& store = keptBgraRows();
        std::lock_guard<std::mutex> hold(store.lock);
        if (store.idle.size() < kKeptBgraRows) {
            held::add(held::Holder::IdleConversionRows, int64_t(back->capacity()), 1);
            store.idle.push_back({std::move(back), std::chrono::steady_clock::now()});
        }
    });
}

void letIdleBgraRowsGo(std::chrono::steady_clock::time_point now)
{
    std::vector<KeptBgraRows::Idle> going;
    {
        auto& kept = keptBgraRows();
        std::lock_guard<std::mutex> hold(kept.lock);
        // Given back in order, so the oldest come first.
        auto firstKept = std::find_if(kept.idle.begin(), kept.idle.end(),
                                      [now](const KeptBgraRows::Idle& i) { return now - i.since <= kBgraRowsIdleLife; });
        going.assign(std::make_move_iterator(kept.idle.begin()), std::make_move_iterator(firstKept));
        kept.idle.erase(kept.idle.begin(), firstKept);
        for (const auto& gone : going)
            held::add(held::Holder::IdleConversionRows, -int64_t(gone.rows->capacity()), -1);
    }
    // Freed outside the lock: a picture's worth each.
}

} // namespace platform

namespace platform {

bool VideoDecoder::seek(const MediaTime& time)
{
    if (!impl || !time.valid)
        return false;
    const int64_t target = impl->demuxer->valueOf(time, impl->stream->time_base, AV_ROUND_DOWN);
    if (av_seek_frame(impl->demuxer->context(), impl->stream->index, target, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(impl->codec);
    impl->draining = false;
    return true;
}

MediaTime VideoDecoder::keyFrameAtOrBefore(const MediaTime& time) const
{
    if (!impl || !time.valid)
        return MediaTime::invalid();
    AVStream* stream = impl->stream;
    const AVRational tb = stream->time_base;
    const int64_t target = impl->demuxer->valueOf(time, tb, AV_ROUND_DOWN);
    const int entries = avformat_index_get_entries_count(stream);
    const AVIndexEntry* last = entries > 0 ? avformat_index_get_entry(stream, entries - 1) : nullptr;
    if (!last || last->timestamp <= target)
        return MediaTime::invalid();
    const AVIndexEntry* key = avformat_index_get_entry_from_timestamp(stream, target, AVSEEK_FLAG_BACKWARD);
    if (!key)
        return MediaTime::invalid();
    const MediaTime at = impl->demuxer->timeOf(key->timestamp, tb);
    return at.valid ? MediaTime::make(av_rescale(at.value, 1000000, at.timescale), 1000000) : at;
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
