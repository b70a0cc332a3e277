#pragma once
// The decoding side of the raw GL clip reference, written directly on FFmpeg
// and snappy: a thread per movie that plays it in a loop at its own frame
// rate from construction on and hands over its newest picture, as BGRA rows
// for H.264 (converted as the engine's decoder converts them: same thread
// count, same scaler) or as the DXT1 blocks of a plain Hap frame. A picture
// is published when it is due; one that is ready only after its time has
// passed is dropped.
// Throws std::runtime_error for what it cannot play. take() on one other
// thread.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#include <snappy.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class RawClipDecoder {
public:
    struct Picture {
        std::vector<uint8_t> bytes;
        int stride = 0; // bytes per row; 0 for DXT1 blocks
    };

    explicit RawClipDecoder(const std::string& path)
    {
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0)
            throw std::runtime_error("cannot open " + path);
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream < 0)
            throw std::runtime_error("no video in " + path);
        const AVCodecParameters* p = format->streams[stream]->codecpar;
        width = p->width;
        height = p->height;
        hap = p->codec_id == AV_CODEC_ID_HAP;
        const AVRational rate = format->streams[stream]->avg_frame_rate;
        frameSeconds = rate.num > 0 ? double(rate.den) / rate.num : 1.0 / 30;
        if (!hap) {
            const AVCodec* decoder = avcodec_find_decoder(p->codec_id);
            codec = avcodec_alloc_context3(decoder);
            avcodec_parameters_to_context(codec, p);
            codec->thread_count = 2;
            codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
            if (avcodec_open2(codec, decoder, nullptr) < 0)
                throw std::runtime_error("cannot decode " + path);
        }
        thread = std::thread([this] { run(); });
    }

    ~RawClipDecoder()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
    RawClipDecoder(const RawClipDecoder&) = delete;
    RawClipDecoder& operator=(const RawClipDecoder&) = delete;

    bool isHap() const { return hap; }
    int pictureWidth() const { return width; }
    int pictureHeight() const { return height; }

    // Swaps the newest picture into `picture` when one came since the last take.
    bool take(Picture& picture)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!fresh)
            return false;
        std::swap(picture, ready);
        fresh = false;
        return true;
    }

private:
    void run()
    {
        try {
            play();
        } catch (const std::exception& e) {
            // Nothing more is published: the benchmark's upload count shows it.
            std::fprintf(stderr, "raw clip decoder stopped: %s\n", e.what());
        }
    }

    void play()
    {
        const auto start = std::chrono::steady_clock::now();
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(frameSeconds));
        for (uint64_t index = 0; !stopping; ++index) {
            const auto due = start + period * index;
            // A picture whose time has passed is decoded (later ones depend on
            // it) but neither converted nor shown, as a player catches up.
            const bool late = std::chrono::steady_clock::now() > due + period;
            if (!nextPicture(!late))
                break;
            if (late)
                continue;
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait_until(lock, due, [this] { return stopping.load(); });
            std::swap(back, ready);
            fresh = true;
        }
    }

    // The next picture, into `back` when `keep`; from the start again after the last.
    bool nextPicture(bool keep)
    {
        for (int attempts = 0; attempts < 1000 && !stopping; ++attempts) {
            if (!hap && avcodec_receive_frame(codec, frame) == 0) {
                if (keep)
                    convert();
                return true;
            }
            const int read = av_read_frame(format, packet);
            if (read < 0) {
                if (!hap && !draining) {
                    draining = true;
                    avcodec_send_packet(codec, nullptr);
                    continue;
                }
                av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
                if (!hap)
                    avcodec_flush_buffers(codec);
                draining = false;
                continue;
            }
            const bool ours = packet->stream_index == stream;
            bool done = false;
            if (ours && hap)
                done = !keep || unpackHap(packet->data, size_t(packet->size));
            else if (ours)
                avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            if (done)
                return true;
        }
        return false;
    }

    void convert()
    {
        back.stride = width * 4;
        back.bytes.resize(size_t(back.stride) * size_t(height));
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), width,
                                      height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        uint8_t* planes[4] = {back.bytes.data(), nullptr, nullptr, nullptr};
        int strides[4] = {back.stride, 0, 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    }

    // A plain Hap frame: one section, DXT1, stored or compressed with snappy.
    bool unpackHap(const uint8_t* data, size_t size)
    {
        if (size < 4)
            return false;
        size_t header = 4, length = size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16;
        if (length == 0 && size >= 8) {
            header = 8;
            length = size_t(data[4]) | size_t(data[5]) << 8 | size_t(data[6]) << 16 | size_t(data[7]) << 24;
        }
        const uint8_t type = data[3];
        if ((type & 0x0F) != 0x0B || header + length > size)
            throw std::runtime_error("not a plain DXT1 Hap frame");
        const char* body = reinterpret_cast<const char*>(data + header);
        back.stride = 0;
        if (type >> 4 == 0xA) {
            back.bytes.assign(body, body + length);
            return true;
        }
        size_t unpacked = 0;
        if (type >> 4 != 0xB || !snappy::GetUncompressedLength(body, length, &unpacked))
            throw std::runtime_error("Hap frame compressed otherwise than with snappy");
        back.bytes.resize(unpacked);
        return snappy::RawUncompress(body, length, reinterpret_cast<char*>(back.bytes.data()));
    }

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int stream = -1, width = 0, height = 0;
    bool hap = false, draining = false;
    double frameSeconds = 1.0 / 30;

    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> stopping{false};
    bool fresh = false;
    Picture back, ready; // `back` is the decoder's alone
    std::thread thread;
};
