#pragma once
// The UDP socket the live link receives OSC on, made by hand because JUCE's
// receiver turns on port reuse (two programs could share a port on Linux) and
// keeps a 64 KiB buffer that overflows in bursts.
//
// - bind() takes the port without SO_REUSEADDR/SO_REUSEPORT, with the largest
//   receive buffer the system grants, on 127.0.0.1 only or on every interface.
// - A thread of its own reads datagrams in batches, drops those from senders
//   that are not allowed, decodes the rest (OscDatagram.h) and appends them to
//   a locked vector; after each batch it calls the batch handler once.
// - takeMessages() hands the received messages to the caller, in arrival order.
//
// Threads: bind, close, setAllowedSenders and the queries are called on one
// owning thread (the message thread); the batch handler runs on the receive
// thread and must only hand over (for example trigger an async update);
// takeMessages may be called from any thread.
#include "platform/net/OscDatagram.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class OscReceiveSocket {
public:
    using BatchHandler = std::function<void()>;

    // Past `queueLimit` untaken messages, newer ones are dropped and counted.
    explicit OscReceiveSocket(BatchHandler onBatch, std::size_t queueLimit = defaultQueueLimit);
    ~OscReceiveSocket();
    OscReceiveSocket(const OscReceiveSocket&) = delete;
    OscReceiveSocket& operator=(const OscReceiveSocket&) = delete;

    // Closes any earlier socket, then binds `port`. False when the port is in
    // use (by any program, on any address) or no socket could be made.
    bool bind(int port, bool loopbackOnly);
    void close();

    bool isBound() const { return fd >= 0; }
    int getPort() const { return port; }
    bool isLoopbackOnly() const { return loopbackOnly; }
    // Bytes the kernel granted for the receive buffer (as getsockopt reports it).
    int getReceiveBufferSize() const { return receiveBufferSize; }

    // While bound to every interface, datagrams are accepted only from these
    // IPv4 addresses (network byte order, see HostAddress.h) and from this
    // machine (the addresses of its interfaces); none leaves this machine only.
    void setAllowedSenders(std::vector<std::uint32_t> addresses);

    // Appends every message received since the last call to `out`.
    void takeMessages(std::vector<DecodedOscMessage>& out);

    // Takes messages the caller is done with and frees them on the receive
    // thread: freeing a refresh's tens of thousands of messages would
    // otherwise be the largest single cost on the message thread. Without a
    // bound socket they are freed here and now.
    void recycle(std::vector<DecodedOscMessage>&& used);

    // Datagrams dropped since the last call: refused senders, malformed OSC.
    std::uint64_t takeRefusedCount() { return refused.exchange(0); }
    std::uint64_t takeMalformedCount() { return malformed.exchange(0); }
    // Messages dropped because the queue was full.
    std::uint64_t takeOverflowCount() { return overflowed.exchange(0); }

    // About 200 MB of messages: several refreshes of a very large set.
    static constexpr std::size_t defaultQueueLimit = std::size_t(1) << 20;

private:
    void run(int socketFd, int wake);
    void freeRecycled();
    void flush(std::vector<DecodedOscMessage>& batch);

    BatchHandler onBatch;
    std::size_t queueLimit;
    int fd = -1;
    int wakeFd = -1;
    int port = -1;
    bool loopbackOnly = true;
    int receiveBufferSize = 0;
    std::thread thread;

    mutable std::mutex allowedLock;
    std::vector<std::uint32_t> allowedAddresses; // network byte order

    std::mutex queueLock;
    std::vector<DecodedOscMessage> queue;

    std::mutex recycledLock;
    std::vector<std::vector<DecodedOscMessage>> recycled;
    std::atomic<bool> stopping{false};

    std::atomic<std::uint64_t> refused{0};
    std::atomic<std::uint64_t> malformed{0};
    std::atomic<std::uint64_t> overflowed{0};
};

} // namespace platform
