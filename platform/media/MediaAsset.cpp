/*
 * Loads what is known about a media file on a worker and publishes it under a lock. One pass over
 * the streams fills all values at once, whichever keys were asked for; the keys only carry status
 * and error. The worker holds the shared state and a copy of the path, never the asset, so the
 * asset may go away during a load. Cancelling raises a flag that the worker checks before opening,
 * while reading, before publishing and before the completion. Where both locks are held,
 * completionMutex is taken before mutex.
 */
#include "platform/media/MediaAsset.h"

#include "platform/media/FileDemuxer.h"
#include "platform/media/WorkQueue.h"

#include <atomic>
#include <map>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform {
namespace {

const char* const kKeys[] = {"tracks", "duration", "playable", "composable", "hasProtectedContent"};

bool isKnownKey(const std::string& key)
{
    for (const char* k : kKeys)
        if (key == k)
            return true;
    return false;
}

// Replaced as a whole after a successful read, so the getters never mix two loads.
struct Values {
    std::vector<TrackDescription> tracks;
    MediaTime duration;
    bool playable = false, composable = false, protectedContent = false;
};

// Protected tracks show either by their sample entry code or by encryption data that the demuxer
// attached to the stream.
bool isEncrypted(const AVStream* stream)
{
    const uint32_t code = streamFourCC(stream);
    return code == 0x656E6376 /* encv */ || code == 0x656E6361 /* enca */ ||
           av_stream_get_side_data(stream, AV_PKT_DATA_ENCRYPTION_INIT_INFO, nullptr) != nullptr;
}

// Works from the stream headers and the probing done at opening; it looks up decoders but decodes
// nothing itself.
Values readValues(const FileDemuxer& demuxer)
{
    AVFormatContext* format = demuxer.context();
    Values v;
    const AVStream* firstVideo = nullptr;
    bool audioPlayable = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* s = format->streams[i];
        const AVCodecParameters* p = s->codecpar;
        TrackDescription t;
        t.trackIndex = int(i);
        // A cover picture is a video stream to FFmpeg but stays Other here, so it counts neither
        // for the duration nor as the first video.
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            t.mediaType = MediaType::Video;
        else if (p->codec_type == AVMEDIA_TYPE_AUDIO)
            t.mediaType = MediaType::Audio;
        if (const uint32_t code = streamFourCC(s))
            t.formatCodes.push_back(code);
        t.width = p->width;
        t.height = p->height;
        t.start = s->start_time == AV_NOPTS_VALUE ? MediaTime::zero() : demuxer.timeOf(s->start_time, s->time_base);
        // A length has no origin to subtract, hence streamTime here and timeOf for the start.
        t.duration = streamTime(s->duration, s->time_base);
        // The container's duration stands in when the stream gives none.
        if (!t.duration.valid && format->duration != AV_NOPTS_VALUE)
            t.duration = MediaTime::make(format->duration, AV_TIME_BASE);
        // The average rate is preferred; r_frame_rate is only FFmpeg's guess at a base rate. A
        // zero denominator gives 0.
        const AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
        t.nominalFrameRate = rate.den > 0 ? av_q2d(rate) : 0.0;

        const bool decodable = avcodec_find_decoder(p->codec_id) != nullptr;
        if (t.mediaType == MediaType::Video && !firstVideo)
            firstVideo = s;
        if (t.mediaType == MediaType::Audio && decodable)
            audioPlayable = true;
        v.protectedContent = v.protectedContent || isEncrypted(s);

        if (t.mediaType != MediaType::Other) {
            // The asset lasts until its latest track ends: a track starting at 0.5 s and lasting
            // 10 s gives 10.5 s. An unknown duration makes the end invalid and is passed over.
            const MediaTime end = t.start + t.duration;
            if (end.valid && (!v.duration.valid || end > v.duration))
                v.duration = end;
        }
        v.tracks.push_back(std::move(t));
    }
    if (!v.duration.valid && format->duration != AV_NOPTS_VALUE)
        v.duration = MediaTime::make(format->duration, AV_TIME_BASE);
    // Hap frames are textures for the GPU, not pictures the player decodes.
    v.playable = firstVideo ? firstVideo->codecpar->codec_id != AV_CODEC_ID_HAP &&
                                  avcodec_find_decoder(firstVideo->codecpar->codec_id) != nullptr
                            : audioPlayable;
    // Depends on no stream: a file that could be opened counts as composable.
    v.composable = true;
    return v;
}

} // namespace

// Shared between the asset and its running loads, and freed by whichever lets go last.
struct MediaAsset::State {
    mutable std::mutex mutex;
    std::map<std::string, std::pair<KeyStatus, std::string>> keys;
    Values values;
    // Atomic because the demuxer polls it during reads without holding the mutex.
    std::atomic<bool> cancelled{false};
    // Held while a completion runs, so that cancelling waits for it; recursive
    // because a completion may drop the last reference to its own asset.
    std::recursive_mutex completionMutex;
};

MediaAsset::MediaAsset(std::string path) : filePath(std::move(path)), state(std::make_shared<State>()) {}

MediaAsset::~MediaAsset() { cancelLoading(); }

void MediaAsset::cancelLoading()
{
    // Set before waiting, so that a running read stops early and a completion not yet started is
    // skipped. A completion must not wait for a thread that is cancelling, because that thread
    // waits here for the completion.
    state->cancelled = true;
    std::lock_guard<std::recursive_mutex> wait(state->completionMutex);
    std::lock_guard<std::mutex> lock(state->mutex);
    // Keys that already reached Loaded or Failed keep their status.
    for (auto& k : state->keys)
        if (k.second.first == KeyStatus::Loading)
            k.second.first = KeyStatus::Cancelled;
}

void MediaAsset::loadValuesAsynchronously(const std::vector<std::string>& keys, std::function<void()> completion)
{
    {
        // Marked before the work is queued, so a status query right after this call sees Loading.
        // The lock ends with this block, since the worker needs it too.
        std::lock_guard<std::mutex> lock(state->mutex);
        for (const auto& k : keys)
            state->keys[k] = {KeyStatus::Loading, {}};
    }
    runOnWorker([state = state, path = filePath, keys, completion = std::move(completion)] {
        if (state->cancelled)
            return;
        std::string error;
        auto demuxer = FileDemuxer::open(path, true, error, [state] { return state->cancelled.load(); });
        Values values;
        if (demuxer)
            values = readValues(*demuxer);
        else
            error = "Cannot open " + path + ": " + error;
        // Closes the file before the result is published, so a completion does not find it still
        // held open by this load.
        demuxer.reset();
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            // Checked under the same mutex with which cancelLoading marks its keys, so a key it
            // has set to Cancelled is not turned into Loaded here.
            if (state->cancelled)
                return;
            for (const auto& k : keys) {
                auto& entry = state->keys[k];
                // An unknown key fails alone; the other keys of the request still load.
                if (!isKnownKey(k))
                    entry = {KeyStatus::Failed, "unknown key " + k};
                else if (!error.empty())
                    entry = {KeyStatus::Failed, error};
                else
                    entry = {KeyStatus::Loaded, {}};
            }
            // After a failed load, values from an earlier successful one stay.
            if (error.empty())
                state->values = std::move(values);
        }
        // The flag is read again with this lock held: either cancelLoading waits for the
        // completion to finish, or the completion sees the flag and does not run.
        std::lock_guard<std::recursive_mutex> running(state->completionMutex);
        if (!state->cancelled && completion)
            completion();
    });
}

KeyStatus MediaAsset::statusOfValue(const std::string& key, std::string* error) const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    const auto it = state->keys.find(key);
    if (it == state->keys.end())
        return KeyStatus::Unknown;
    // Written for any requested key, and empty unless that key failed; a key never requested
    // leaves `error` untouched.
    if (error)
        *error = it->second.second;
    return it->second.first;
}

std::vector<TrackDescription> MediaAsset::tracks() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->values.tracks;
}

std::vector<TrackDescription> MediaAsset::tracks(MediaType type) const
{
    std::vector<TrackDescription> result;
    // tracks() returns a copy, so its elements can be moved out without touching the shared state.
    for (auto& t : tracks())
        if (t.mediaType == type)
            result.push_back(std::move(t));
    return result;
}

MediaTime MediaAsset::duration() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->values.duration;
}

bool MediaAsset::isPlayable() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->values.playable;
}

bool MediaAsset::isComposable() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->values.composable;
}

bool MediaAsset::hasProtectedContent() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->values.protectedContent;
}

std::string fourCCToString(uint32_t code)
{
    std::string s(4, ' ');
    // Takes the highest byte first: 0x61766331 gives "avc1". Bytes that are not printable are
    // copied as they are.
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((code >> (24 - 8 * i)) & 0xFF);
    return s;
}

} // namespace platform
