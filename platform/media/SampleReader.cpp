/*
 * Pulls packets of one selected stream out of a demuxer and passes them on undecoded. The
 * constructor either builds everything or leaves only an error text; the other calls then return
 * empty values or false. One packet is reused for all samples, so each read releases the data of
 * the sample before it.
 */
#include "platform/media/SampleReader.h"

#include "platform/media/FileDemuxer.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform {

struct SampleReader::Impl {
    std::unique_ptr<FileDemuxer> demuxer;
    // Belongs to the demuxer's context and is valid only as long as the demuxer.
    AVStream* stream = nullptr;
    AVPacket* packet = nullptr;
    ~Impl() { av_packet_free(&packet); }
};

SampleReader::SampleReader(const std::string& path, int trackIndex)
{
    // Stream probing is left out, since samples are handed on as stored.
    auto demuxer = FileDemuxer::open(path, false, openError);
    if (!demuxer)
        return;
    const int index = demuxer->selectStream(trackIndex);
    if (index < 0) {
        openError = "no such track";
        return;
    }
    auto i = std::make_unique<Impl>();
    i->packet = av_packet_alloc();
    if (!i->packet) {
        openError = "out of memory";
        return;
    }
    i->stream = demuxer->context()->streams[index];
    i->demuxer = std::move(demuxer);
    // Set last, so isOpen() is true only once demuxer, stream and packet are all there.
    impl = std::move(i);
}

// Defaulted here because the header does not know the complete Impl that unique_ptr must delete.
SampleReader::~SampleReader() = default;

MediaType SampleReader::mediaType() const
{
    if (!impl)
        return MediaType::Other;
    switch (impl->stream->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO: return MediaType::Video;
    case AVMEDIA_TYPE_AUDIO: return MediaType::Audio;
    default: return MediaType::Other;
    }
}

uint32_t SampleReader::fourCC() const { return impl ? streamFourCC(impl->stream) : 0; }
int SampleReader::width() const { return impl ? impl->stream->codecpar->width : 0; }
int SampleReader::height() const { return impl ? impl->stream->codecpar->height : 0; }

bool SampleReader::next(Sample& sample)
{
    if (!impl)
        return false;
    AVFormatContext* format = impl->demuxer->context();
    for (;;) {
        av_packet_unref(impl->packet);
        if (av_read_frame(format, impl->packet) < 0)
            return false;
        // Discarding is only a request to the demuxer, so packets of other streams may still turn
        // up.
        if (impl->packet->stream_index != impl->stream->index)
            continue;
        const AVRational tb = impl->stream->time_base;
        // A packet without a time stamp gives an invalid time here, not an error.
        sample.decodeTime = impl->demuxer->timeOf(impl->packet->dts, tb);
        sample.presentationTime = impl->demuxer->timeOf(impl->packet->pts, tb);
        sample.duration = streamTime(impl->packet->duration, tb);
        sample.data = impl->packet->data;
        sample.size = size_t(impl->packet->size);
        sample.keyframe = impl->packet->flags & AV_PKT_FLAG_KEY;
        return true;
    }
}

bool SampleReader::seek(const MediaTime& time)
{
    if (!impl || !time.valid)
        return false;
    // Adds the file's origin back, because FFmpeg seeks in the stream's own clock.
    const int64_t target = impl->demuxer->valueOf(time, impl->stream->time_base, AV_ROUND_NEAR_INF);
    return av_seek_frame(impl->demuxer->context(), impl->stream->index, target, AVSEEK_FLAG_BACKWARD) >= 0;
}

} // namespace platform
