#pragma once
// Plays Live's control surface or a Max for Live device in tests: a UDP socket
// on 127.0.0.1 that sends OSC with the suite's own encoder and records every
// datagram it receives, decoded by the suite's own strict decoder.
// A receiving thread owned by the peer records datagrams; every accessor is
// thread-safe. Accessors return copies. Sends may come from any thread.
#include "tests/support/OscCodec.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct ReceivedOsc {
    // A malformed datagram has no address or arguments: `error` says why and `raw` holds it.
    std::string address;
    std::vector<OscArg> args;
    std::chrono::steady_clock::time_point arrival;
    uint16_t senderPort = 0;
    bool malformed = false;
    std::string error;
    std::vector<uint8_t> raw;

    OscMessage message() const { return OscMessage{address, args}; }
};

class OscTestPeer {
public:
    // Binds 127.0.0.1:`port` without port reuse, so a taken port fails;
    // 0 takes an ephemeral port. Throws std::runtime_error when it cannot bind.
    explicit OscTestPeer(uint16_t port = 0);
    ~OscTestPeer();
    OscTestPeer(const OscTestPeer&) = delete;
    OscTestPeer& operator=(const OscTestPeer&) = delete;

    uint16_t port() const { return boundPort; }

    // Each send goes from the bound socket to 127.0.0.1:`port`; false when the system refused it.
    bool send(uint16_t port, const OscMessage& message);
    bool send(uint16_t port, const std::string& address, std::vector<OscArg> args = {});
    bool sendRaw(uint16_t port, const std::vector<uint8_t>& datagram);
    bool sendBundle(uint16_t port, const std::vector<OscMessage>& messages, uint64_t timeTag = 1);

    // Sends `datagrams` in order, paced at `messagesPerSecond` (0: as fast as
    // possible) in bursts of `burst`. Returns how many the system accepted.
    size_t sendPaced(uint16_t port, const std::vector<std::vector<uint8_t>>& datagrams, double messagesPerSecond,
                     size_t burst = 32);

    // Everything recorded so far, in arrival order; a bundle gives one entry per message.
    std::vector<ReceivedOsc> received() const;
    // Only the well-formed messages.
    std::vector<OscMessage> messages() const;
    size_t malformedCount() const;
    void clear();

    // Blocks until a recorded entry (including earlier ones) matches, or the
    // time-out passes. Predicates run under the peer's lock: they must not call the peer.
    std::optional<ReceivedOsc> waitFor(const std::function<bool(const ReceivedOsc&)>& match, double timeoutSeconds);
    std::optional<ReceivedOsc> waitFor(const std::string& address, double timeoutSeconds);
    // Blocks until at least `count` recorded entries match; false on time-out.
    bool waitForCount(const std::function<bool(const ReceivedOsc&)>& match, size_t count, double timeoutSeconds);

private:
    void receiveLoop();
    bool waitUntilSeen(double timeoutSeconds, const std::function<bool(const ReceivedOsc&)>& done);
    void record(const uint8_t* data, size_t size, bool truncated, uint16_t senderPort);

    int socketFd = -1;
    int wakeFds[2] = {-1, -1};
    uint16_t boundPort = 0;

    mutable std::mutex mutex;
    std::condition_variable arrived;
    std::vector<ReceivedOsc> log;
    uint64_t clears = 0;

    std::thread receiver;
};

} // namespace testing_support
