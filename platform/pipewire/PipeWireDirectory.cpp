// Sections: reading a node's properties (other programs' names, checked);
// Impl, the registry listener that lives on PipeWire's thread; the
// directory's calls on any thread: opening, the nodes known, names taken and
// change listeners.
#include "platform/pipewire/PipeWireDirectory.h"

#include "platform/pipewire/PipeWirePods.h"
#include "platform/text/Utf8.h"

#include <pipewire/pipewire.h>
#include <spa/debug/types.h>
#include <spa/param/video/type-info.h>

#include <algorithm>
#include <cstring>
#include <deque>

namespace platform {

namespace {

// Names come from other programs: valid UTF-8, cut on a character boundary.
std::string cut(const char* text) { return validUtf8(text, PipeWireDirectory::maxNameBytes); }

// The two classes are matched whole, and a null dictionary or one without a media class is no
// video source, so added() never reads properties from null.
bool isVideoSource(const spa_dict* props)
{
    const char* mediaClass = props ? spa_dict_lookup(props, PW_KEY_MEDIA_CLASS) : nullptr;
    return mediaClass != nullptr
        && (std::strcmp(mediaClass, "Video/Source") == 0 || std::strcmp(mediaClass, "Stream/Output/Video") == 0);
}

// Fills the fields the dictionary holds; absent keys leave what is known.
void readProperties(VideoNode& node, const spa_dict* props)
{
    auto take = [props](const char* key, std::string& field) {
        if (const char* v = spa_dict_lookup(props, key))
            field = cut(v);
    };
    take(PW_KEY_OBJECT_SERIAL, node.serial);
    take(PW_KEY_NODE_NAME, node.nodeName);
    take(PW_KEY_APP_NAME, node.appName);
    take(PipeWireDirectory::serverIdKey, node.serverId);
    // An empty description counts as absent, and so does an empty nick: with description "" and
    // nick "Desk cam" the server is "Desk cam". With neither, a server name read earlier stays,
    // and only a node without one takes its node name, which is why that is read first.
    const char* server = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION);
    if (server == nullptr || *server == 0)
        server = spa_dict_lookup(props, PW_KEY_NODE_NICK);
    if (server != nullptr && *server != 0)
        node.serverName = cut(server);
    else if (node.serverName.empty())
        node.serverName = node.nodeName;
}

// The id and refusedFormat are left out: changed() alters neither, and this decides only whether
// listeners hear of new names.
bool sameNames(const VideoNode& a, const VideoNode& b)
{
    return a.serial == b.serial && a.nodeName == b.nodeName && a.appName == b.appName && a.serverName == b.serverName
        && a.serverId == b.serverId;
}

std::string formatName(uint32_t subtype, uint32_t format)
{
    if (subtype != SPA_MEDIA_SUBTYPE_raw) {
        const char* name = spa_debug_type_find_short_name(spa_type_media_subtype, subtype);
        return name != nullptr ? name : "compressed";
    }
    const char* name = spa_debug_type_find_short_name(spa_type_video_format, format);
    return name != nullptr ? name : std::to_string(format);
}

} // namespace

// Lives on PipeWire's thread: everything here is touched only there (or with
// the loop locked).
struct PipeWireDirectory::Impl {
    // PipeWire holds a binding's address as callback data and links the hook inside it, so each
    // lives on the heap, where moving the owning pointer into the map leaves it in place.
    struct Binding {
        Impl* owner = nullptr;
        VideoNode node;
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
        int formatsSeq = -1; // the sync that follows the enumeration of its formats
        bool listed = false;
        bool offersFormats = false;
        bool readable = false;
        std::string offered; // the formats seen, for the console
    };

    PipeWireDirectory* directory = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    spa_hook registryListener{};
    spa_hook coreListener{};
    int initialSeq = -1;
    bool initialSynced = false;
    std::map<uint32_t, std::unique_ptr<Binding>> bindings;
    std::deque<VideoNode> waiting; // announced while maxNodes were tracked

    void added(uint32_t id, const char* type, const spa_dict* props)
    {
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || !isVideoSource(props) || bindings.count(id) != 0)
            return;
        VideoNode node;
        node.id = id;
        readProperties(node, props);
        // The names are read before this choice so that nameTaken() also sees waiting nodes. With
        // 128 tracked the next node waits; once 4096 wait as well, a further one is passed over.
        if (bindings.size() < maxNodes)
            track(std::move(node));
        else if (waiting.size() < maxWaiting)
            waiting.push_back(std::move(node));
    }

    // Both callers check that a place is free, and both run inside a loop callback. The answers to
    // the requests made here come only after that callback has returned, so the binding is in the
    // map by then.
    void track(VideoNode node)
    {
        auto binding = std::make_unique<Binding>();
        binding->owner = this;
        binding->node = std::move(node);
        // Bound for its full properties (the registry shows a subset), their
        // changes and the formats it offers; listed once those are known.
        binding->proxy = static_cast<pw_proxy*>(
            pw_registry_bind(registry, binding->node.id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
        if (binding->proxy != nullptr) {
            // One table serves every binding and is static because PipeWire keeps the pointer to
            // it for as long as a hook is attached.
            static const pw_node_events events = [] {
                pw_node_events e{};
                e.version = PW_VERSION_NODE_EVENTS;
                e.info = [](void* data, const pw_node_info* info) {
                    auto* b = static_cast<Binding*>(data);
                    if (info != nullptr && (info->change_mask & PW_NODE_CHANGE_MASK_PROPS) && info->props != nullptr)
                        b->owner->changed(*b, info->props);
                };
                e.param = [](void* data, int, uint32_t id, uint32_t, uint32_t, const spa_pod* param) {
                    if (id == SPA_PARAM_EnumFormat)
                        static_cast<Binding*>(data)->owner->offered(*static_cast<Binding*>(data), param);
                };
                return e;
            }();
            pw_proxy_add_object_listener(binding->proxy, &binding->listener, &events, binding.get());
            pw_node_enum_params(reinterpret_cast<pw_node*>(binding->proxy), 0, SPA_PARAM_EnumFormat, 0, UINT32_MAX,
                                nullptr);
            // The daemon answers in order, so the done event for this number tells that the
            // formats asked for above have arrived.
            binding->formatsSeq = pw_core_sync(core, PW_ID_CORE, 0);
        }
        // Both are read before the move below empties binding.
        const uint32_t id = binding->node.id;
        const bool failed = binding->proxy == nullptr;
        bindings[id] = std::move(binding);
        // No sync was sent for a failed bind, so done() would not list it. It goes in at once,
        // with no formats seen and so not refused.
        if (failed)
            list(*bindings[id]);
    }

    // Runs once per format answer and gathers over them; list() draws the conclusion. Answers that
    // cannot be parsed or are not video change nothing, so a node with only those counts as having
    // said nothing.
    void offered(Binding& binding, const spa_pod* param)
    {
        uint32_t mediaType = 0, subtype = 0;
        if (param == nullptr || spa_format_parse(param, &mediaType, &subtype) < 0 || mediaType != SPA_MEDIA_TYPE_video)
            return;
        binding.offersFormats = true;
        std::vector<uint32_t> formats;
        // A compressed format has no raw format number; the single 0 just makes the loop below run
        // once to add the subtype's name.
        if (subtype == SPA_MEDIA_SUBTYPE_raw)
            formats = pods::videoFormatsOf(param);
        else
            formats.push_back(0);
        for (const uint32_t format : formats) {
            if (subtype == SPA_MEDIA_SUBTYPE_raw && pods::isReadableFormat(format))
                binding.readable = true;
            const std::string name = formatName(subtype, format);
            // The length is tested before a name is added, so the text can end a little past the
            // bound: at 60 bytes, ", NV12" is still added and makes 66.
            if (binding.offered.size() < 64 && binding.offered.find(name) == std::string::npos)
                binding.offered += (binding.offered.empty() ? "" : ", ") + name;
        }
    }

    // An answer carries the number pw_core_sync returned, so it belongs either to the
    // constructor's sync or to one binding. If that node was removed in the meantime, nothing
    // matches and the answer is ignored.
    void done(int seq)
    {
        if (seq == initialSeq) {
            initialSynced = true;
            return;
        }
        for (auto& [id, binding] : bindings)
            if (binding->formatsSeq == seq && !binding->listed) {
                list(*binding);
                return;
            }
    }

    // Reached once per binding, from done() or from a failed bind in track(). A node offering raw
    // BGRA and H.264 gets an empty refusedFormat; one with H.264 alone gets that format's name.
    void list(Binding& binding)
    {
        binding.listed = true;
        // A node that offered nothing readable is kept apart; one that said
        // nothing of its formats is tried.
        binding.node.refusedFormat = binding.offersFormats && !binding.readable ? binding.offered : std::string();
        {
            // The lock ends with this block, before notify(), so that a listener may call nodes(),
            // which takes the same mutex.
            std::lock_guard<std::mutex> lock(directory->nodesMutex);
            directory->present.push_back(binding.node);
        }
        directory->notify();
    }

    void changed(Binding& binding, const spa_dict* props)
    {
        VideoNode updated = binding.node;
        readProperties(updated, props);
        const bool differs = !sameNames(updated, binding.node);
        binding.node = updated;
        // Before listing, the new names are only stored; list() publishes them with the rest.
        // Updates that leave the names alone are not announced.
        if (!binding.listed || !differs)
            return;
        {
            std::lock_guard<std::mutex> lock(directory->nodesMutex);
            for (auto& node : directory->present)
                if (node.id == updated.id)
                    node = updated;
        }
        directory->notify();
    }

    void removed(uint32_t id)
    {
        // Done first, so that a node gone while waiting is not bound later by the loop below.
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [id](const VideoNode& n) { return n.id == id; }),
                      waiting.end());
        const auto found = bindings.find(id);
        if (found == bindings.end())
            return;
        // Kept aside because erase() destroys the binding. The hook inside it has to be unlinked
        // by drop() before that.
        const bool wasListed = found->second->listed;
        drop(*found->second);
        bindings.erase(found);
        while (bindings.size() < maxNodes && !waiting.empty()) {
            VideoNode next = std::move(waiting.front());
            waiting.pop_front();
            track(std::move(next));
        }
        // Listeners were never told of a node still awaiting its formats, so its going is silent
        // too.
        if (!wasListed)
            return;
        {
            std::lock_guard<std::mutex> lock(directory->nodesMutex);
            auto& present = directory->present;
            present.erase(std::remove_if(present.begin(), present.end(), [id](const VideoNode& n) { return n.id == id; }),
                          present.end());
        }
        directory->notify();
    }

    // Call on PipeWire's thread or with the loop locked. The hook goes before the proxy so that
    // the destruction reaches no callback, and the cleared pointer makes a second call do nothing.
    static void drop(Binding& binding)
    {
        if (binding.proxy != nullptr) {
            spa_hook_remove(&binding.listener);
            pw_proxy_destroy(binding.proxy);
            binding.proxy = nullptr;
        }
    }
};

std::shared_ptr<PipeWireDirectory> PipeWireDirectory::open(const std::shared_ptr<PipeWireSession>& session)
{
    if (!session)
        return nullptr;
    // The lock makes simultaneous first callers share one directory. The directory keeps only a
    // reference to the session that owns it; a shared pointer there would keep the session alive
    // for good.
    std::lock_guard<std::mutex> guard(session->directoryMutex);
    if (!session->sharedDirectory)
        session->sharedDirectory.reset(new PipeWireDirectory(*session));
    // Shares the session's ownership: the session outlives every holder.
    return std::shared_ptr<PipeWireDirectory>(session, session->sharedDirectory.get());
}

PipeWireDirectory::PipeWireDirectory(PipeWireSession& s) : session(s), impl(std::make_unique<Impl>())
{
    impl->directory = this;
    impl->core = session.core();
    // Held to the end, so no registry or done event is handled before both listeners are attached
    // and initialSeq is stored.
    PipeWireLock hold(session);
    impl->registry = pw_core_get_registry(session.core(), PW_VERSION_REGISTRY, 0);
    if (impl->registry == nullptr)
        return;
    static const pw_registry_events events = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = [](void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
            static_cast<Impl*>(data)->added(id, type, props);
        };
        e.global_remove = [](void* data, uint32_t id) { static_cast<Impl*>(data)->removed(id); };
        return e;
    }();
    pw_registry_add_listener(impl->registry, &impl->registryListener, &events, impl.get());
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.done = [](void* data, uint32_t id, int seq) {
            if (id == PW_ID_CORE)
                static_cast<Impl*>(data)->done(seq);
        };
        return e;
    }();
    pw_core_add_listener(session.core(), &impl->coreListener, &coreEvents, impl.get());
    // The registry announces what is present before it answers this.
    impl->initialSeq = pw_core_sync(session.core(), PW_ID_CORE, 0);
}

PipeWireDirectory::~PipeWireDirectory()
{
    PipeWireLock hold(session);
    for (auto& [id, binding] : impl->bindings)
        Impl::drop(*binding);
    // The constructor attaches both hooks only once it has a registry, so without one there is
    // nothing to unlink.
    if (impl->registry != nullptr) {
        spa_hook_remove(&impl->coreListener);
        spa_hook_remove(&impl->registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(impl->registry));
    }
}

std::vector<VideoNode> PipeWireDirectory::nodes() const
{
    std::lock_guard<std::mutex> lock(nodesMutex);
    return present;
}

bool PipeWireDirectory::contains(const std::string& serial) const
{
    std::lock_guard<std::mutex> lock(nodesMutex);
    return std::any_of(present.begin(), present.end(), [&](const VideoNode& n) { return n.serial == serial; });
}

bool PipeWireDirectory::synced() const { return impl->initialSynced; }

// Looks through bindings rather than present, so a name counts even before its node's formats are
// known. No mutex guards these two containers, which is why the call belongs on PipeWire's thread.
bool PipeWireDirectory::nameTaken(const std::string& nodeName) const
{
    const auto named = [&](const VideoNode& n) { return n.nodeName == nodeName; };
    return std::any_of(impl->bindings.begin(), impl->bindings.end(), [&](const auto& b) { return named(b.second->node); })
        || std::any_of(impl->waiting.begin(), impl->waiting.end(), named);
}

int PipeWireDirectory::addListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> lock(listenersMutex);
    listeners[nextToken] = std::move(listener);
    return nextToken++;
}

void PipeWireDirectory::removeListener(int token)
{
    std::lock_guard<std::mutex> lock(listenersMutex);
    listeners.erase(token);
}

// The mutex is held while the listeners run, which is what makes removeListener() wait. A listener
// must therefore not call addListener() or removeListener() itself, since the mutex is not
// recursive.
void PipeWireDirectory::notify()
{
    std::lock_guard<std::mutex> lock(listenersMutex);
    for (auto& [token, listener] : listeners)
        listener();
}

} // namespace platform
