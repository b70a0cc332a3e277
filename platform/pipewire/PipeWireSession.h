#pragma once
// The program's connection to the PipeWire media graph: one context and core
// connection whose loop runs on a thread of its own (pw_thread_loop). Every
// PipeWire callback of the program runs on that thread.
//
// connect() shares one session among all holders (outputs, inputs, the
// directory); the last holder to go stops the thread and disconnects. Without
// a running PipeWire it returns null and the caller carries on without frame
// sharing. Once the daemon goes away (a restart), isConnected() turns false,
// lossCount() counts it, and connect() makes a new session, which every
// holder then has to take up. Apart from the process's first, a connection
// is attempted at most once per retrySeconds, however often callers ask: a
// caller asking every frame never churns connections and threads.
//
// Each session has one directory of the graph's video sources
// (PipeWireDirectory::open), made with its first user and kept with the
// session.
//
// Threads: connect() and destruction on the message thread. The other classes
// of this folder lock the loop (lock()) only for rare operations: making and
// destroying their streams. Per-frame paths never lock it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_loop;

namespace platform {

class PipeWireDirectory;

class PipeWireSession {
public:
    // The shared session, or null when PipeWire cannot be reached or a new
    // connection was attempted less than retrySeconds ago.
    static std::shared_ptr<PipeWireSession> connect();
    ~PipeWireSession();
    PipeWireSession(const PipeWireSession&) = delete;
    PipeWireSession& operator=(const PipeWireSession&) = delete;

    bool isConnected() const { return connected.load(std::memory_order_acquire); }

    pw_loop* loop() const;
    pw_core* core() const { return coreHandle; }
    // Holds the loop off while the caller touches PipeWire objects.
    void lock() const;
    void unlock() const;

    // How many sessions of the process lost their daemon so far.
    static uint64_t lossCount();

    static constexpr double retrySeconds = 2.0;

private:
    friend class PipeWireDirectory;
    PipeWireSession() = default;
    bool open();
    void close();

    struct CoreListener;
    pw_thread_loop* threadLoop = nullptr;
    pw_context* context = nullptr;
    pw_core* coreHandle = nullptr;
    std::unique_ptr<CoreListener> coreListener;
    std::atomic<bool> connected{false};
    std::mutex directoryMutex;
    std::unique_ptr<PipeWireDirectory> sharedDirectory; // guarded by directoryMutex
};

// Holds the session's loop for a scope.
class PipeWireLock {
public:
    explicit PipeWireLock(const PipeWireSession& s) : session(s) { session.lock(); }
    ~PipeWireLock() { session.unlock(); }
    PipeWireLock(const PipeWireLock&) = delete;
    PipeWireLock& operator=(const PipeWireLock&) = delete;

private:
    const PipeWireSession& session;
};

} // namespace platform
