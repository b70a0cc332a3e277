#include "platform/pipewire/PipeWireDirectory.h"

#include <pipewire/pipewire.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

std::string cut(const char* text)
{
    if (text == nullptr)
        return {};
    const size_t limit = PipeWireDirectory::maxNameBytes;
    const size_t length = strnlen(text, limit + 1);
    if (length <= limit)
        return std::string(text, length);
    // Back up to the start of the character the cut goes through.
    size_t end = limit;
    while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text, end);
}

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
    const char* server = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION);
    if (server == nullptr || *server == 0)
        server = spa_dict_lookup(props, PW_KEY_NODE_NICK);
    if (server != nullptr && *server != 0)
        node.serverName = cut(server);
    else if (node.serverName.empty())
        node.serverName = node.nodeName;
}

} // namespace

// Lives on PipeWire's thread: everything here is touched only there (or with
// the loop locked).
struct PipeWireDirectory::Impl {
    struct Binding {
        Impl* owner = nullptr;
        uint32_t id = 0;
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
    };

    PipeWireDirectory* directory = nullptr;
    pw_registry* registry = nullptr;
    spa_hook registryListener{};
    std::map<uint32_t, std::unique_ptr<Binding>> bindings;

    void added(uint32_t id, const char* type, const spa_dict* props)
    {
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || !isVideoSource(props)
            || bindings.size() >= maxNodes || bindings.count(id) != 0)
            return;
        VideoNode node;
        node.id = id;
        readProperties(node, props);
        auto binding = std::make_unique<Binding>();
        binding->owner = this;
        binding->id = id;
        // Bound for its full properties (the registry shows a subset) and
        // their changes.
        binding->proxy = static_cast<pw_proxy*>(pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
        if (binding->proxy != nullptr) {
            static const pw_node_events events = [] {
                pw_node_events e{};
                e.version = PW_VERSION_NODE_EVENTS;
                e.info = [](void* data, const pw_node_info* info) {
                    auto* b = static_cast<Binding*>(data);
                    if (info != nullptr && (info->change_mask & PW_NODE_CHANGE_MASK_PROPS) && info->props != nullptr)
                        b->owner->changed(b->id, info->props);
                };
                return e;
            }();
            pw_proxy_add_object_listener(binding->proxy, &binding->listener, &events, binding.get());
        }
        bindings[id] = std::move(binding);
        {
            std::lock_guard<std::mutex> lock(directory->nodesMutex);
            directory->present.push_back(node);
        }
        directory->notify();
    }

    void changed(uint32_t id, const spa_dict* props)
    {
        bool differs = false;
        {
            std::lock_guard<std::mutex> lock(directory->nodesMutex);
            auto& present = directory->present;
            const auto it = std::find_if(present.begin(), present.end(), [id](const VideoNode& n) { return n.id == id; });
            if (it == present.end())
                return;
            VideoNode updated = *it;
            readProperties(updated, props);
            differs = updated.serial != it->serial || updated.nodeName != it->nodeName || updated.appName != it->appName
                || updated.serverName != it->serverName || updated.serverId != it->serverId;
            *it = updated;
        }
        if (differs)
            directory->notify();
    }

    void removed(uint32_t id)
    {
        const auto found = bindings.find(id);
        if (found == bindings.end())
            return;
        drop(*found->second);
        bindings.erase(found);
        {
            std::lock_guard<std::mutex> lock(directory->nodesMutex);
            auto& present = directory->present;
            present.erase(std::remove_if(present.begin(), present.end(), [id](const VideoNode& n) { return n.id == id; }),
                          present.end());
        }
        directory->notify();
    }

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
    // One directory per session: the registry is bound once.
    static std::mutex mutex;
    static std::weak_ptr<PipeWireDirectory> current;
    static std::weak_ptr<PipeWireSession> currentFor;
    std::lock_guard<std::mutex> guard(mutex);
    if (auto existing = current.lock(); existing && currentFor.lock() == session)
        return existing;
    std::shared_ptr<PipeWireDirectory> directory(new PipeWireDirectory(session));
    current = directory;
    currentFor = session;
    return directory;
}

PipeWireDirectory::PipeWireDirectory(std::shared_ptr<PipeWireSession> s) : session(std::move(s)), impl(std::make_unique<Impl>())
{
    impl->directory = this;
    PipeWireLock hold(*session);
    impl->registry = pw_core_get_registry(session->core(), PW_VERSION_REGISTRY, 0);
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
}

PipeWireDirectory::~PipeWireDirectory()
{
    PipeWireLock hold(*session);
    for (auto& [id, binding] : impl->bindings)
        Impl::drop(*binding);
    if (impl->registry != nullptr) {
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

void PipeWireDirectory::notify()
{
    std::lock_guard<std::mutex> lock(listenersMutex);
    for (auto& [token, listener] : listeners)
        listener();
}

} // namespace platform
