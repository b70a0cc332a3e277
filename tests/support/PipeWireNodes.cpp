/*
 * Publishes small video source streams to PipeWire and lists the nodes its registry announces. A
 * thread loop runs the PipeWire callbacks on its own thread, and the other methods take the loop's
 * lock around their calls so that they do not run alongside those callbacks. add stores each
 * stream under a handle that remove later looks up, and the destructor destroys the streams that
 * are left.
 */
#include "tests/support/PipeWireNodes.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testing_support {

struct PipeWireNodes::Impl {
    struct Node {
        pw_stream* stream = nullptr;
    };
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    std::map<int, Node> nodes;
    // Handles start at 1 and only go up, so a removed handle is not given out again and a second
    // remove of it does nothing.
    int next = 1;

    struct Lock {
        explicit Lock(pw_thread_loop* l) : loop(l) { pw_thread_loop_lock(loop); }
        ~Lock() { pw_thread_loop_unlock(loop); }
        pw_thread_loop* loop;
    };
};

PipeWireNodes::PipeWireNodes() : impl(std::make_unique<Impl>())
{
    pw_init(nullptr, nullptr);
    impl->loop = pw_thread_loop_new("test-producer", nullptr);
    impl->context = pw_context_new(pw_thread_loop_get_loop(impl->loop), nullptr, 0);
    pw_thread_loop_start(impl->loop);
    // From here on the loop thread is running, so the connection is made under the lock; the
    // context above was created before the start and needed none.
    Impl::Lock hold(impl->loop);
    impl->core = pw_context_connect(impl->context, nullptr, 0);
}

PipeWireNodes::~PipeWireNodes()
{
    {
        Impl::Lock hold(impl->loop);
        for (auto& [handle, node] : impl->nodes)
            pw_stream_destroy(node.stream);
        if (impl->core != nullptr)
            pw_core_disconnect(impl->core);
    }
    // Stopping waits for the loop thread to finish, and that thread may need the lock, so the lock
    // is released first. The context uses the loop and has to go before it.
    pw_thread_loop_stop(impl->loop);
    pw_context_destroy(impl->context);
    pw_thread_loop_destroy(impl->loop);
}

bool PipeWireNodes::connected() const { return impl->core != nullptr; }

int PipeWireNodes::add(const Properties& properties)
{
    Impl::Lock hold(impl->loop);
    // The caller's properties are set after these defaults, so one with the same key replaces the
    // default. The stream takes ownership of `props`, which is why it is not freed here.
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video", nullptr);
    for (const auto& [key, value] : properties)
        pw_properties_set(props, key.c_str(), value.c_str());
    pw_stream* stream = pw_stream_new(impl->core, "test-producer", props);
    uint8_t buffer[512];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    spa_video_info_raw info{};
    info.format = SPA_VIDEO_FORMAT_BGRA;
    info.size = SPA_RECTANGLE(64, 48);
    info.framerate = SPA_FRACTION(30, 1);
    // The format is built inside `buffer` and only pointed to, so the buffer has to stay in scope
    // until the connect call returns.
    const spa_pod* params[] = {spa_format_video_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
    pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, PW_STREAM_FLAG_DRIVER, params, 1);
    impl->nodes[impl->next].stream = stream;
    return impl->next++;
}

void PipeWireNodes::remove(int handle)
{
    Impl::Lock hold(impl->loop);
    const auto found = impl->nodes.find(handle);
    if (found == impl->nodes.end())
        return;
    pw_stream_destroy(found->second.stream);
    impl->nodes.erase(found);
}

std::vector<std::map<std::string, std::string>> PipeWireNodes::listNodes(double seconds)
{
    struct Listing {
        std::vector<std::map<std::string, std::string>> nodes;
        bool done = false;
        int seq = 0;
        spa_hook registryHook{}, coreHook{};
    } listing;
    pw_registry* registry = nullptr;
    {
        Impl::Lock hold(impl->loop);
        registry = pw_core_get_registry(impl->core, PW_VERSION_REGISTRY, 0);
        static const pw_registry_events registryEvents = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = [](void* data, uint32_t, uint32_t, const char* type, uint32_t, const spa_dict* props) {
                if (std::string(type) != PW_TYPE_INTERFACE_Node || props == nullptr)
                    return;
                std::map<std::string, std::string> node;
                const spa_dict_item* item;
                // Copied into strings because the dictionary belongs to PipeWire and is valid only
                // during the callback.
                spa_dict_for_each(item, props) node[item->key] = item->value;
                static_cast<Listing*>(data)->nodes.push_back(std::move(node));
            };
            return e;
        }();
        static const pw_core_events coreEvents = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.done = [](void* data, uint32_t id, int seq) {
                auto* l = static_cast<Listing*>(data);
                if (id == PW_ID_CORE && seq == l->seq)
                    l->done = true;
            };
            return e;
        }();
        pw_registry_add_listener(registry, &listing.registryHook, &registryEvents, &listing);
        pw_core_add_listener(impl->core, &listing.coreHook, &coreEvents, &listing);
        // The server answers requests in order, so the matching done event comes after the globals
        // that already existed. The lock is still held here, which keeps the done callback from
        // running before `seq` is stored.
        listing.seq = pw_core_sync(impl->core, PW_ID_CORE, 0);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        {
            // The lock is dropped between checks so that the loop thread can deliver events. On
            // time-out the nodes gathered so far are returned. The hooks lie in `listing` on this
            // stack, so they must be removed before returning.
            Impl::Lock hold(impl->loop);
            if (listing.done || std::chrono::steady_clock::now() > end) {
                spa_hook_remove(&listing.registryHook);
                spa_hook_remove(&listing.coreHook);
                pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
                return listing.nodes;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace testing_support
