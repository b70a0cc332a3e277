/*
 * Publishes the program's pictures as a PipeWire video node. Callers only store a wanted size or a
 * picture and signal an event; onWake() then runs on PipeWire's thread and makes the stream,
 * offers a changed size or triggers a cycle, one of these per wake. The consumer's answer arrives
 * in formatChanged(), and only once the agreed size equals the wanted one does process() get
 * triggered from here to copy the latest picture into a buffer. Between threads pass the atomics
 * wantedSize and streaming, the frames, and the chosen name under its mutex.
 */
#include "platform/pipewire/PipeWireVideoSource.h"

#include "platform/pipewire/PipeWireDirectory.h"
#include "platform/pipewire/PipeWirePods.h"

#include <pipewire/pipewire.h>

#include <cstring>
#include <ctime>

namespace platform {

namespace {
// Width and height share one number so that a single atomic carries a matching pair: 1920 x 1080
// becomes 1920 in the upper half and 1080 in the lower. Accepted sizes are positive, which leaves
// 0 free to mean none yet.
uint64_t packSize(int32_t w, int32_t h) { return (uint64_t(uint32_t(w)) << 32) | uint32_t(h); }
int32_t widthOf(uint64_t packed) { return int32_t(packed >> 32); }
int32_t heightOf(uint64_t packed) { return int32_t(packed & 0xffffffffu); }
} // namespace

// Lives on PipeWire's thread: after construction its fields are touched only
// there (or with the loop locked).
struct PipeWireVideoSource::Impl {
    PipeWireVideoSource* owner = nullptr;
    spa_source* wake = nullptr;
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    uint64_t offeredSize = 0;    // the size of the format offered
    uint64_t negotiatedSize = 0; // the size consumers agreed on
    uint64_t sequence = 0;

    void onWake()
    {
        const uint64_t wanted = owner->wantedSize.load(std::memory_order_acquire);
        if (wanted == 0)
            return;
        if (stream == nullptr) {
            // Names are chosen against the graph as it is: wait until the
            // directory has seen every node present.
            if (owner->directory && owner->directory->synced())
                makeStream(wanted);
            return;
        }
        // Compared with the size offered, not the one agreed, so that wakes during a negotiation
        // do not offer the same size again.
        if (wanted != offeredSize) {
            offer(wanted);
            return;
        }
        if (pw_stream_get_state(stream, nullptr) == PW_STREAM_STATE_STREAMING && negotiatedSize == wanted)
            pw_stream_trigger_process(stream);
    }

    // The description's node name, or the first of name-2, name-3... that no
    // other node of the graph holds (another instance of the program).
    std::string freeNodeName() const
    {
        // With "Out" and "Out-2" taken the result is "Out-3"; the search ends at "-64" at the
        // latest. The directory must be present, which onWake() checks before making the stream.
        const std::string& wanted = owner->description.nodeName;
        std::string name = wanted;
        for (int n = 2; owner->directory->nameTaken(name) && n <= 64; ++n)
            name = wanted + "-" + std::to_string(n);
        return name;
    }

    void makeStream(uint64_t size)
    {
        const auto& d = owner->description;
        const std::string nodeName = freeNodeName();
        // "Camera" with "Video/Source" is what the camera portal, and through
        // it OBS and browsers, offer.
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
            PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_NODE_NAME, nodeName.c_str(), PW_KEY_NODE_DESCRIPTION,
            d.serverName.c_str(), PW_KEY_APP_NAME, d.appName.c_str(), PipeWireDirectory::serverIdKey,
            d.serverId.c_str(), nullptr);
        stream = pw_stream_new(owner->session->core(), nodeName.c_str(), props);
        // chosenName stays empty here, so setSize() keeps signalling and a later wake tries again.
        if (stream == nullptr)
            return;
        {
            std::lock_guard<std::mutex> lock(owner->nameMutex);
            owner->chosenName = nodeName;
        }
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char*) {
                static_cast<Impl*>(data)->owner->streaming.store(state == PW_STREAM_STATE_STREAMING,
                                                                 std::memory_order_release);
            };
            e.param_changed = [](void* data, uint32_t id, const spa_pod* param) {
                static_cast<Impl*>(data)->formatChanged(id, param);
            };
            e.process = [](void* data) { static_cast<Impl*>(data)->process(); };
            return e;
        }();
        pw_stream_add_listener(stream, &streamListener, &events, this);
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[] = {pods::sourceFormat(b, widthOf(size), heightOf(size))};
        offeredSize = size;
        // As a driver the stream sets the pace itself, through the trigger in onWake(). Mapped
        // buffers give process() the plain pointer it copies to.
        pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    }

    void offer(uint64_t size)
    {
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[] = {pods::sourceFormat(b, widthOf(size), heightOf(size))};
        offeredSize = size;
        // No accepted size equals 0, so onWake() triggers nothing until consumers agree on the new
        // format.
        negotiatedSize = 0;
        pw_stream_update_params(stream, params, 1);
    }

    void formatChanged(uint32_t id, const spa_pod* param)
    {
        if (id != SPA_PARAM_Format || param == nullptr)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0)
            return;
        negotiatedSize = packSize(int32_t(info.size.width), int32_t(info.size.height));
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        // BGRA takes four bytes a pixel without padding: 1920 x 1080 gives a stride of 7680 and a
        // buffer of 8294400 bytes. process() writes with the same stride.
        const spa_pod* params[] = {pods::sharedMemoryBuffers(b, int32_t(info.size.width) * 4, int32_t(info.size.height)),
                                   pods::headerMeta(b)};
        pw_stream_update_params(stream, params, 2);
    }

    void process()
    {
        LatestFrame& frames = owner->frames;
        frames.take();
        const FrameBuffer& frame = frames.readBuffer();
        // A picture made before a size change may still be the latest one. The test comes before a
        // buffer is dequeued, so leaving here owes nothing back to the stream.
        if (!frames.hasFrame() || packSize(frame.width, frame.height) != negotiatedSize)
            return;
        pw_buffer* out = pw_stream_dequeue_buffer(stream);
        if (out == nullptr)
            return; // every buffer is with the consumer: this picture is dropped
        spa_data& data = out->buffer->datas[0];
        const uint32_t stride = uint32_t(frame.width) * 4;
        const uint32_t size = stride * uint32_t(frame.height);
        // A dequeued buffer has to be queued again even when it cannot be filled, or the stream
        // would run out of them; size 0 marks it as empty.
        if (data.data == nullptr || data.maxsize < size) {
            data.chunk->size = 0;
            pw_stream_queue_buffer(stream, out);
            return;
        }
        // Going through row(y) assumes nothing about how the picture's rows are spaced in memory,
        // while the output is tightly packed.
        for (int32_t y = 0; y < frame.height; ++y)
            std::memcpy(static_cast<uint8_t*>(data.data) + size_t(stride) * size_t(y), frame.row(y), stride);
        data.chunk->offset = 0;
        data.chunk->size = size;
        data.chunk->stride = int32_t(stride);
        data.chunk->flags = 0;
        if (auto* header = static_cast<spa_meta_header*>(
                spa_buffer_find_meta_data(out->buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // Nanoseconds on the monotonic clock: 5 s and 20 ns give 5000000020. Widening before
            // the multiplication keeps it in 64 bits.
            header->pts = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
            header->flags = 0;
            header->seq = sequence++;
            header->dts_offset = 0;
        }
        pw_stream_queue_buffer(stream, out);
    }
};

// The session must not be null. The directory is opened from the member, since the parameter has
// been moved from by then.
PipeWireVideoSource::PipeWireVideoSource(std::shared_ptr<PipeWireSession> s, Description d)
    : session(std::move(s)), description(std::move(d)), directory(PipeWireDirectory::open(session)),
      impl(std::make_unique<Impl>())
{
    impl->owner = this;
    PipeWireLock hold(*session);
    impl->wake = pw_loop_add_event(session->loop(), [](void* data, uint64_t) { static_cast<Impl*>(data)->onWake(); },
                                   impl.get());
}

PipeWireVideoSource::~PipeWireVideoSource()
{
    // With the loop locked, neither onWake() nor process() can be running. The hook is unlinked
    // before the stream is destroyed so that its last state changes do not call back into Impl.
    PipeWireLock hold(*session);
    if (impl->stream != nullptr) {
        spa_hook_remove(&impl->streamListener);
        pw_stream_destroy(impl->stream);
    }
    if (impl->wake != nullptr)
        pw_loop_destroy_source(session->loop(), impl->wake);
}

bool PipeWireVideoSource::setSize(int32_t width, int32_t height)
{
    // A refused size leaves the wanted one as it was.
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
        return false;
    const uint64_t size = packSize(width, height);
    // Until its node is made, every call is a chance to make it.
    if ((wantedSize.exchange(size, std::memory_order_acq_rel) != size || nodeName().empty()) && impl->wake != nullptr)
        pw_loop_signal_event(session->loop(), impl->wake);
    return true;
}

// Empty until makeStream() has succeeded; setSize() uses that to tell whether the node exists.
std::string PipeWireVideoSource::nodeName() const
{
    std::lock_guard<std::mutex> lock(nameMutex);
    return chosenName;
}

void PipeWireVideoSource::submit()
{
    // Published before the signal, so that the wake it causes finds this picture.
    frames.publish();
    repeat();
}

// Signalling an event needs no loop lock, which keeps this fit for every frame. Signals that
// arrive before the loop wakes can merge into one onWake(), and the latest picture is then sent
// once.
void PipeWireVideoSource::repeat()
{
    if (impl->wake != nullptr)
        pw_loop_signal_event(session->loop(), impl->wake);
}

} // namespace platform
