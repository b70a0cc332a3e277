/*
 * Opens a local file through its own descriptor and gives FFmpeg an I/O context whose read and
 * seek callbacks work on that descriptor. Opening goes in order from descriptor to I/O context,
 * format context and header, and the destructor releases whatever part was reached. For formats
 * whose clock may jump, the start time is kept as an origin, which timeOf subtracts and valueOf
 * adds back. The free functions convert raw stream values and know nothing of that origin.
 */
#include "platform/media/FileDemuxer.h"

#include "platform/media/WorkQueue.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace platform {
namespace {

// Movie and audio containers; everything else (image sequences, playlists,
// concatenation lists, network descriptions) stays closed.
constexpr const char* kFormatWhitelist = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpeg,mpegts,wav,mp3,aiff,flac,ogg";
constexpr int kBufferSize = 256 * 1024;

// FFmpeg keeps the first character of a tag in the lowest byte: 'avc1' arrives as 0x31637661 and
// leaves as 0x61766331.
uint32_t byteSwap(uint32_t tag)
{
    return (tag >> 24) | ((tag >> 8) & 0xFF00) | ((tag << 8) & 0xFF0000) | (tag << 24);
}

} // namespace

std::string averror(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::unique_ptr<FileDemuxer> FileDemuxer::open(const std::string& path, bool findStreamInfo, std::string& error,
                                                std::function<bool()> interrupted)
{
    // Damaged files are reported through our own errors, not FFmpeg's log.
    static std::once_flag quiet;
    // The log level is global to the process, so it is set once and not per demuxer.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    std::unique_ptr<FileDemuxer> d(new FileDemuxer);
    d->interrupted = std::move(interrupted);
    // Non-blocking, so that a FIFO without a writer does not hold the worker.
    d->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (d->fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    // Checked on the open descriptor, not on the path, so the file tested is the very file that is
    // read.
    struct stat status {};
    if (fstat(d->fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "not a regular file";
        return nullptr;
    }
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    // The callbacks get the raw object pointer; it stays good because the object lives on the heap
    // and cannot be copied or moved.
    d->io = buffer ? avio_alloc_context(buffer, kBufferSize, 0, d.get(), &FileDemuxer::readPacket, nullptr,
                                        &FileDemuxer::seek)
                   : nullptr;
    d->format = avformat_alloc_context();
    if (!d->io || !d->format) {
        // Without an I/O context nothing owns the buffer yet, so the destructor would not free it.
        if (!d->io)
            av_free(buffer);
        error = "out of memory";
        return nullptr;
    }
    d->format->pb = d->io;
    d->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // FFmpeg polls this in its own loops, such as while probing; readPacket makes the same check
    // for reads that come through our callbacks.
    d->format->interrupt_callback.callback = [](void* opaque) -> int {
        auto* self = static_cast<FileDemuxer*>(opaque);
        return isShuttingDown() || (self->interrupted && self->interrupted());
    };
    d->format->interrupt_callback.opaque = d.get();

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
    const int opened = avformat_open_input(&d->format, path.c_str(), nullptr, &options);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&options);
    if (opened < 0) {
        d->format = nullptr; // freed by avformat_open_input
        error = averror(opened);
        return nullptr;
    }
    // Some containers (MPEG program streams) name their streams only as
    // their packets come: those are probed for them, and the packets read
    // meanwhile are read again.
    if (findStreamInfo || (d->format->ctx_flags & AVFMTCTX_NOHEADER)) {
        const int found = avformat_find_stream_info(d->format, nullptr);
        if (found < 0) {
            error = averror(found);
            return nullptr;
        }
    }
    // start_time is in microseconds. Other formats keep origin 0, so their stream times pass
    // through unshifted.
    if ((d->format->iformat->flags & AVFMT_TS_DISCONT) && d->format->start_time != AV_NOPTS_VALUE)
        d->origin = d->format->start_time;
    return d;
}

FileDemuxer::~FileDemuxer()
{
    // The format context goes first because it still refers to io. With custom I/O, FFmpeg leaves
    // io to us, and its buffer is freed through io->buffer because FFmpeg may have replaced the
    // one first allocated.
    if (format)
        avformat_close_input(&format);
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    if (fd >= 0)
        ::close(fd);
}

int FileDemuxer::selectStream(int requested)
{
    int index = requested;
    // Runs only for a negative request; an explicit index is taken whatever the type of its
    // stream, and is only checked against the range below.
    for (unsigned i = 0; i < format->nb_streams && index < 0; ++i) {
        const AVStream* s = format->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            index = int(i);
    }
    if (index < 0 || unsigned(index) >= format->nb_streams)
        return -1;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != index)
            format->streams[i]->discard = AVDISCARD_ALL;
    return index;
}

// With an origin of 1400000 microseconds and a time base of 1/90000, the origin is 126000 ticks,
// so value 216000 becomes 90000/90000, one second.
MediaTime FileDemuxer::timeOf(int64_t value, AVRational timeBase) const
{
    if (value == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0)
        return MediaTime::invalid();
    return streamTime(value - av_rescale_q(origin, AV_TIME_BASE_Q, timeBase), timeBase);
}

// Reverses timeOf: one second becomes 90000 + 126000 = 216000 in that example. `time` must be
// valid, since its timescale is used as a denominator.
int64_t FileDemuxer::valueOf(const MediaTime& time, AVRational timeBase, AVRounding rounding) const
{
    return av_rescale_q_rnd(time.value, AVRational{1, time.timescale}, timeBase, rounding) +
           av_rescale_q(origin, AV_TIME_BASE_Q, timeBase);
}

int FileDemuxer::readPacket(void* opaque, uint8_t* buffer, int size)
{
    auto* self = static_cast<FileDemuxer*>(opaque);
    if (isShuttingDown() || (self->interrupted && self->interrupted()))
        return AVERROR_EXIT;
    for (;;) {
        const ssize_t n = ::read(self->fd, buffer, size_t(size));
        if (n > 0)
            return int(n);
        // The end of the file has its own code, as FFmpeg does not take 0 bytes for it.
        if (n == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

int64_t FileDemuxer::seek(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<FileDemuxer*>(opaque);
    // A question about the file's size, which must not move the read position.
    if (whence & AVSEEK_SIZE) {
        struct stat status {};
        return fstat(self->fd, &status) == 0 ? int64_t(status.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag and means nothing to lseek, so it is masked out.
    const off_t at = lseek(self->fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

uint32_t streamFourCC(const AVStream* stream)
{
    const AVCodecParameters* p = stream->codecpar;
    uint32_t tag = p->codec_tag;
    if (tag == 0) {
        const AVCodecTag* tables[] = {avformat_get_mov_video_tags(), avformat_get_mov_audio_tags(), nullptr};
        // Gives 0 when the codec has no QuickTime tag; the swap keeps it 0, so callers can test
        // for "no code".
        tag = av_codec_get_tag(tables, p->codec_id);
    }
    return byteSwap(tag);
}

MediaTime streamTime(int64_t value, AVRational timeBase)
{
    if (value == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0)
        return MediaTime::invalid();
    if (timeBase.num == 1)
        return MediaTime::make(value, timeBase.den);
    // A numerator other than 1 is multiplied into the value: 30 ticks of 1001/30000 become
    // 30030/30000. The product is formed in 128 bits, and one beyond 64 bits falls back to
    // microseconds.
    const __int128 ticks = __int128(value) * timeBase.num;
    if (ticks > INT64_MAX || ticks < INT64_MIN)
        return MediaTime::fromSeconds(double(value) * av_q2d(timeBase), 1000000);
    return MediaTime::make(int64_t(ticks), timeBase.den);
}

} // namespace platform
