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
// programs: they are made valid UTF-8 and cut to maxNameBytes where they are
// read. A node is listed once its formats are known; one that offers only
// formats the inputs cannot show is kept apart (refusedFormat says which).
//
// At most maxNodes nodes are tracked; nodes announced beyond that wait (up to
// maxWaiting) and are taken up, oldest first, as room frees: PipeWire
// announces a node only once.
//
// One directory per session (open()), kept with it. It dies with its daemon:
// isConnected() turns false, nothing is announced or retired after, and the
// holder takes up the directory of a new session.
//
// Threads: open(), nodes(), contains(), addListener and removeListener on any
// thread; listeners are called on PipeWire's thread after every change and
// must only hand over (trigger an async update). removeListener waits for a
// call in progress, so a removed listener is never called again. synced() and
// nameTaken() are for PipeWire's thread.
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
    // Empty when the node offers a format the inputs read; else the formats
    // it offers, for the console.
    std::string refusedFormat;
};

class PipeWireDirectory {
public:
    // The session's directory, holding the session; null without a session.
    static std::shared_ptr<PipeWireDirectory> open(const std::shared_ptr<PipeWireSession>& session);
    ~PipeWireDirectory();
    PipeWireDirectory(const PipeWireDirectory&) = delete;
    PipeWireDirectory& operator=(const PipeWireDirectory&) = delete;

    bool isConnected() const { return session.isConnected(); }
    // The nodes present, oldest first.
    std::vector<VideoNode> nodes() const;
    // Whether a node of that serial is present.
    bool contains(const std::string& serial) const;

    int addListener(std::function<void()> listener);
    void removeListener(int token);

    // PipeWire's thread: the graph's nodes as they were when the directory
    // was made have all been seen.
    bool synced() const;
    // PipeWire's thread: whether a video source node present or waiting has
    // that node name.
    bool nameTaken(const std::string& nodeName) const;

    static constexpr size_t maxNodes = 128;
    static constexpr size_t maxWaiting = 4096;
    static constexpr size_t maxNameBytes = 128;
    // The property in which our outputs carry their server id.
    static constexpr const char* serverIdKey = "lumaweave.server.id";

    struct Impl;

private:
    friend class PipeWireSession;
    explicit PipeWireDirectory(PipeWireSession& session);
    void notify();

    PipeWireSession& session;
    std::unique_ptr<Impl> impl;
    mutable std::mutex nodesMutex;
    std::vector<VideoNode> present; // guarded by nodesMutex
    std::mutex listenersMutex;
    std::map<int, std::function<void()>> listeners; // guarded by listenersMutex
    int nextToken = 1;
};

} // namespace platform
