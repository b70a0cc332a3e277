/*
 * Opens, shares and closes the connection to the PipeWire daemon. connect() hands out the living
 * session through a weak pointer or builds a new one, whose open() starts the loop's thread before
 * connecting, so from then on PipeWire objects are touched with the loop locked. An error callback
 * on that thread marks the session dead and counts the loss; the next connect() then passes over
 * it. close() undoes whatever part of open() succeeded.
 */
#include "platform/pipewire/PipeWireSession.h"

#include "platform/pipewire/PipeWireDirectory.h"

#include <pipewire/pipewire.h>

#include <chrono>
#include <mutex>

namespace platform {

struct PipeWireSession::CoreListener {
    spa_hook hook{};
};

namespace {

// Guards the three variables below; losses is atomic instead because PipeWire's thread adds to it.
std::mutex sessionMutex;
std::weak_ptr<PipeWireSession> currentSession;
std::chrono::steady_clock::time_point lastAttempt;
bool attemptedBefore = false;
std::atomic<uint64_t> losses{0};

void initialiseOnce()
{
    // pw_init is never undone: PipeWire's own teardown at exit is not worth racing.
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

} // namespace

std::shared_ptr<PipeWireSession> PipeWireSession::connect()
{
    std::lock_guard<std::mutex> guard(sessionMutex);
    if (auto existing = currentSession.lock(); existing && existing->isConnected())
        return existing;
    const auto now = std::chrono::steady_clock::now();
    if (attemptedBefore && now - lastAttempt < std::chrono::duration<double>(retrySeconds))
        return nullptr;
    attemptedBefore = true;
    // Noted before trying, so a failed attempt also starts the wait: after one at 10.0 s, a call
    // at 11.5 s gets null and one at 12.0 s tries again.
    lastAttempt = now;
    initialiseOnce();
    std::shared_ptr<PipeWireSession> session(new PipeWireSession());
    if (!session->open())
        return nullptr;
    currentSession = session;
    return session;
}

bool PipeWireSession::open()
{
    threadLoop = pw_thread_loop_new("lumaweave-pw", nullptr);
    if (threadLoop == nullptr)
        return false;
    context = pw_context_new(pw_thread_loop_get_loop(threadLoop),
                             pw_properties_new(PW_KEY_APP_NAME, "Lumaweave", nullptr), 0);
    if (context == nullptr || pw_thread_loop_start(threadLoop) != 0) {
        close();
        return false;
    }
    coreListener = std::make_unique<CoreListener>();
    {
        // The loop already runs, so the lock keeps an error from being handled before the listener
        // is attached and connected is true. Otherwise a loss could be overwritten by the store
        // below.
        PipeWireLock hold(*this);
        coreHandle = pw_context_connect(context, nullptr, 0);
        if (coreHandle != nullptr) {
            static const pw_core_events events = [] {
                pw_core_events e{};
                e.version = PW_VERSION_CORE_EVENTS;
                // The exchange lets only the first broken-pipe error of a session count as a loss,
                // however many follow.
                e.error = [](void* data, uint32_t id, int, int res, const char*) {
                    // The daemon went away: everything of this session is dead.
                    if (id == PW_ID_CORE && res == -EPIPE
                        && static_cast<PipeWireSession*>(data)->connected.exchange(false, std::memory_order_acq_rel))
                        losses.fetch_add(1, std::memory_order_relaxed);
                };
                return e;
            }();
            pw_core_add_listener(coreHandle, &coreListener->hook, &events, this);
            connected.store(true, std::memory_order_release);
        }
    }
    if (coreHandle == nullptr) {
        close();
        return false;
    }
    return true;
}

// The core goes under the lock, but the lock must be released before the thread is stopped, since
// stopping waits for that thread. The context is destroyed once nothing runs on the loop, and the
// loop last. The cleared pointers let the destructor call this again after a failed open().
void PipeWireSession::close()
{
    if (threadLoop != nullptr && coreHandle != nullptr) {
        PipeWireLock hold(*this);
        spa_hook_remove(&coreListener->hook);
        pw_core_disconnect(coreHandle);
        coreHandle = nullptr;
    }
    if (threadLoop != nullptr)
        pw_thread_loop_stop(threadLoop);
    if (context != nullptr)
        pw_context_destroy(context);
    if (threadLoop != nullptr)
        pw_thread_loop_destroy(threadLoop);
    context = nullptr;
    threadLoop = nullptr;
    connected.store(false, std::memory_order_release);
}

PipeWireSession::~PipeWireSession()
{
    sharedDirectory.reset(); // it unbinds with the loop still running
    close();
}

uint64_t PipeWireSession::lossCount() { return losses.load(std::memory_order_relaxed); }

pw_loop* PipeWireSession::loop() const { return pw_thread_loop_get_loop(threadLoop); }

void PipeWireSession::lock() const { pw_thread_loop_lock(threadLoop); }

void PipeWireSession::unlock() const { pw_thread_loop_unlock(threadLoop); }

} // namespace platform
