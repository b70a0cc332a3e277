#pragma once
// The video sources present in the PipeWire graph, as a directory of
// servers: every node whose media class is "Video/Source" (our outputs,
// cameras, virtual cameras) or "Stream/Output/Video" (the streams other
// programs publish, such as GStreamer's pipewiresink or OBS). The registry's
// added, changed and removed events are the announce, update and retire
// notifications.
//
// Each entry carries what identifies a server: the application name
// (application.name), the server name (node.description, else node.nick,
// else node.name), the node's unique name and serial (to connect a stream
// to), and the server id that our own outputs set. Names come from other
// programs: they are kept as text only, cut to maxNameBytes, and at most
// maxNodes nodes are tracked.
//
// Threads: open(), nodes(), addListener and removeListener on any thread;
// listeners are called on PipeWire's thread after every change and must only
// hand over (trigger an async update). removeListener waits for a call in
// progress, so a removed listener is never called again.
#include "platform/pipewire/PipeWireSession.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct VideoNode {
    uint32_t id = 0;
    std::string serial;
    std::string nodeName;
    std::string appName;
    std::string serverName;
    std::string serverId;
};

class PipeWireDirectory {
public:
    // The session's shared directory; null without a session.
    static std::shared_ptr<PipeWireDirectory> open(const std::shared_ptr<PipeWireSession>& session);
    ~PipeWireDirectory();
    PipeWireDirectory(const PipeWireDirectory&) = delete;
    PipeWireDirectory& operator=(const PipeWireDirectory&) = delete;

    // The nodes present, oldest first.
    std::vector<VideoNode> nodes() const;
    // Whether a node of that serial is present.
    bool contains(const std::string& serial) const;

    int addListener(std::function<void()> listener);
    void removeListener(int token);

    static constexpr size_t maxNodes = 128;
    static constexpr size_t maxNameBytes = 128;
    // The property in which our outputs carry their server id.
    static constexpr const char* serverIdKey = "lumaweave.server.id";

    struct Impl;

private:
    explicit PipeWireDirectory(std::shared_ptr<PipeWireSession> session);
    void notify();

    std::shared_ptr<PipeWireSession> session;
    std::unique_ptr<Impl> impl;
    mutable std::mutex nodesMutex;
    std::vector<VideoNode> present; // guarded by nodesMutex
    std::mutex listenersMutex;
    std::map<int, std::function<void()>> listeners; // guarded by listenersMutex
    int nextToken = 1;
};

} // namespace platform
