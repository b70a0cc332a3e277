/*
 * Receives pictures from one PipeWire node and hands the newest to a reader. The constructor
 * creates the stream with the loop locked, registers the callbacks and offers the readable
 * formats; from then on PipeWire's thread drives the work. formatChanged must accept a format
 * before any picture is converted. After that, process drains the queue, converts the newest
 * buffer into the LatestFrame, publishes it, gives the buffer back and calls onFrame. Errors only
 * set the failed flag, which nothing here clears.
 */
#include "platform/pipewire/PipeWireVideoStream.h"

#include "platform/pipewire/PipeWirePods.h"
#include "platform/pipewire/VideoFrameConverter.h"

#include <pipewire/pipewire.h>

namespace platform {

// Lives on PipeWire's thread: after construction its fields are touched only
// there (or with the loop locked).
struct PipeWireVideoStream::Impl {
    PipeWireVideoStream* owner = nullptr;
    std::function<void()> onFrame;
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    spa_video_info_raw format{};
    bool hasFormat = false;
    VideoFrameConverter converter;

    void formatChanged(uint32_t id, const spa_pod* param)
    {
        if (id != SPA_PARAM_Format || param == nullptr)
            return;
        spa_video_info_raw info{};
        // Assigned afresh for each format, so an unreadable one also ends the use of the one
        // before it, and copy refuses pictures until a good one arrives. A side of 8192 passes,
        // 8193 does not.
        hasFormat = spa_format_video_raw_parse(param, &info) >= 0 && pods::isReadableFormat(info.format)
            && info.size.width > 0 && info.size.height > 0 && info.size.width <= uint32_t(maxSide)
            && info.size.height <= uint32_t(maxSide);
        if (!hasFormat)
            return;
        format = info;
        // The built pod lies in this stack buffer, so it must stay in scope until
        // pw_stream_update_params has returned.
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[] = {pods::clientBuffers(b, info)};
        pw_stream_update_params(stream, params, 1);
    }

    void process()
    {
        // Only the newest waiting buffer is worth a copy.
        pw_buffer* newest = nullptr;
        // With A, B and C waiting, A and B go back unread and C is kept. Each dequeued buffer must
        // be queued again exactly once, or the pool runs dry.
        while (pw_buffer* b = pw_stream_dequeue_buffer(stream)) {
            if (newest != nullptr)
                pw_stream_queue_buffer(stream, newest);
            newest = b;
        }
        if (newest == nullptr)
            return;
        const bool copied = copy(*newest->buffer);
        // Given back even when the copy failed, but not before it ended, as the producer may then
        // overwrite the memory.
        pw_stream_queue_buffer(stream, newest);
        if (copied && onFrame)
            onFrame();
    }

    bool copy(const spa_buffer& buffer)
    {
        // A failed conversion may leave the write buffer half filled; since it is not published,
        // the reader does not see it.
        if (!hasFormat || !converter.convert(format, buffer, owner->latest.writeBuffer()))
            return false;
        owner->latest.publish();
        return true;
    }
};

PipeWireVideoStream::PipeWireVideoStream(std::shared_ptr<PipeWireSession> s, const std::string& targetSerial,
                                         std::function<void()> onFrame)
    : session(std::move(s)), impl(std::make_unique<Impl>())
{
    impl->owner = this;
    impl->onFrame = std::move(onFrame);
    // Held to the end of the constructor, so callbacks wait until the stream is fully set up.
    PipeWireLock hold(*session);
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                             PW_KEY_NODE_NAME, "lumaweave.input", PW_KEY_TARGET_OBJECT,
                                             targetSerial.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
    // pw_stream_new takes ownership of props, even when it fails.
    impl->stream = pw_stream_new(session->core(), "Lumaweave input", props);
    if (impl->stream == nullptr) {
        failed.store(true, std::memory_order_release);
        return;
    }
    // The listener keeps a pointer to this table, hence static. All streams share it; the data
    // argument tells them apart.
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char*) {
            if (state == PW_STREAM_STATE_ERROR)
                static_cast<Impl*>(data)->owner->failed.store(true, std::memory_order_release);
        };
        e.param_changed = [](void* data, uint32_t id, const spa_pod* param) {
            static_cast<Impl*>(data)->formatChanged(id, param);
        };
        e.process = [](void* data) { static_cast<Impl*>(data)->process(); };
        return e;
    }();
    // Added before connecting, so that state changes raised during the connect call are heard too.
    pw_stream_add_listener(impl->stream, &impl->streamListener, &events, impl.get());
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* params[] = {pods::clientFormats(b, maxSide)};
    // Mapping the buffers gives the converter the data pointers it reads. After a failed connect
    // the stream still exists and is left to the destructor.
    if (pw_stream_connect(impl->stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                                          | PW_STREAM_FLAG_DONT_RECONNECT),
                          params, 1)
        < 0)
        failed.store(true, std::memory_order_release);
}

PipeWireVideoStream::~PipeWireVideoStream()
{
    PipeWireLock hold(*session);
    if (impl->stream != nullptr) {
        // Removed first, so that state changes raised by the destroy call no longer reach Impl.
        spa_hook_remove(&impl->streamListener);
        pw_stream_destroy(impl->stream);
    }
}

} // namespace platform
