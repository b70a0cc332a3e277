/*
 * Sends and receives UDP datagrams on the loopback address, using one socket for both directions.
 * The constructor binds it and starts a thread that runs receiveLoop, which passes each datagram
 * to record; record decodes it and appends the result to the log. The accessors copy from that
 * log, and the wait functions rest on waitUntilSeen, which scans it and sleeps on the condition
 * variable that record signals. One mutex guards the log and the count of clears; sending uses
 * neither.
 */
#include "tests/support/OscTestPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testing_support {

namespace {
using Clock = std::chrono::steady_clock;

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

Clock::duration toDuration(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

Clock::time_point after(double seconds)
{
    return Clock::now() + toDuration(seconds);
}

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("OscTestPeer: " + what + ": " + std::strerror(errno));
}
} // namespace

OscTestPeer::OscTestPeer(uint16_t port)
{
    socketFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0)
        fail("socket");
    // Benchmarks send bursts faster than the thread drains them: ask for a
    // large buffer (the system caps it at net.core.rmem_max).
    int bufferSize = 8 << 20;
    ::setsockopt(socketFd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    const auto address = loopback(port);
    if (::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close may overwrite errno, and fail reads errno for its text, so the bind error is kept
        // across the call.
        const int bindErrno = errno;
        ::close(socketFd);
        errno = bindErrno;
        fail("bind 127.0.0.1:" + std::to_string(port));
    }
    // With port 0 the system picks the port during bind, so the number is read back from the
    // socket instead of taken from the argument.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&bound), &length);
    boundPort = ntohs(bound.sin_port);
    if (::pipe2(wakeFds, O_CLOEXEC) != 0) {
        ::close(socketFd);
        fail("pipe");
    }
    // Started last, because receiveLoop uses both the socket and the pipe from its first poll.
    receiver = std::thread([this] { receiveLoop(); });
}

OscTestPeer::~OscTestPeer()
{
    // receiveLoop polls without a time-out, so a byte in the pipe is what wakes and ends it; its
    // value is not read. The descriptors are closed after the join because the thread may use them
    // until then.
    const char stop = 0;
    [[maybe_unused]] auto written = ::write(wakeFds[1], &stop, 1);
    receiver.join();
    ::close(wakeFds[0]);
    ::close(wakeFds[1]);
    ::close(socketFd);
}

bool OscTestPeer::sendRaw(uint16_t port, const std::vector<uint8_t>& datagram)
{
    const auto to = loopback(port);
    const auto sent = ::sendto(socketFd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                               sizeof to);
    return sent == ssize_t(datagram.size());
}

bool OscTestPeer::send(uint16_t port, const OscMessage& message)
{
    return sendRaw(port, encodeMessage(message));
}

bool OscTestPeer::send(uint16_t port, const std::string& address, std::vector<OscArg> args)
{
    return send(port, OscMessage{address, std::move(args)});
}

bool OscTestPeer::sendBundle(uint16_t port, const std::vector<OscMessage>& messages, uint64_t timeTag)
{
    std::vector<std::vector<uint8_t>> elements;
    for (const auto& m : messages)
        elements.push_back(encodeMessage(m));
    return sendRaw(port, encodeBundle(elements, timeTag));
}

// Works through the list in groups of up to `burst`. With 70 datagrams and a burst of 32 the
// groups hold 32, 32 and 6; at 1000 messages per second they are due 0, 32 and 64 ms after the
// start.
size_t OscTestPeer::sendPaced(uint16_t port, const std::vector<std::vector<uint8_t>>& datagrams,
                              double messagesPerSecond, size_t burst)
{
    if (burst == 0)
        burst = 1;
    auto to = loopback(port);
    std::vector<iovec> vectors(burst);
    std::vector<mmsghdr> headers(burst);
    const auto start = Clock::now();
    size_t accepted = 0;
    for (size_t first = 0; first < datagrams.size(); first += burst) {
        // Due times count from the start, so one late burst does not push back the rest.
        if (messagesPerSecond > 0.0)
            std::this_thread::sleep_until(start + toDuration(double(first) / messagesPerSecond));
        const size_t count = std::min(burst, datagrams.size() - first);
        for (size_t k = 0; k < count; ++k) {
            auto& d = datagrams[first + k];
            vectors[k] = iovec{const_cast<uint8_t*>(d.data()), d.size()};
            headers[k] = mmsghdr{};
            headers[k].msg_hdr.msg_name = &to;
            headers[k].msg_hdr.msg_namelen = sizeof to;
            headers[k].msg_hdr.msg_iov = &vectors[k];
            headers[k].msg_hdr.msg_iovlen = 1;
        }
        // sendmmsg may take fewer than asked: if 10 of 32 go out, the next call starts at index
        // 10. It returns an error only when the first datagram of the call fails, so stepping on
        // by one skips just that datagram.
        size_t done = 0;
        while (done < count) {
            const int n = ::sendmmsg(socketFd, headers.data() + done, unsigned(count - done), 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // Counted as not accepted; the receiver's tally shows the loss.
                ++done;
                continue;
            }
            done += size_t(n);
            accepted += size_t(n);
        }
    }
    return accepted;
}

void OscTestPeer::receiveLoop()
{
    // The largest UDP payload; MSG_TRUNC still reports anything longer.
    std::vector<uint8_t> buffer(65536);
    pollfd fds[2] = {{socketFd, POLLIN, 0}, {wakeFds[0], POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the socket, so a stop request wins over datagrams that are ready at the
        // same time.
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        // Drain what is queued before polling again.
        for (;;) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            iovec v{buffer.data(), buffer.size()};
            msghdr h{};
            h.msg_name = &from;
            h.msg_namelen = fromLength;
            h.msg_iov = &v;
            h.msg_iovlen = 1;
            // MSG_DONTWAIT makes the call fail once the queue is empty, which leads back to poll
            // and its check of the stop pipe. An empty datagram gives 0, not an error, and is
            // recorded too.
            const auto n = ::recvmsg(socketFd, &h, MSG_DONTWAIT);
            if (n < 0)
                break;
            const bool truncated = (h.msg_flags & MSG_TRUNC) != 0;
            record(buffer.data(), size_t(n), truncated, ntohs(from.sin_port));
        }
    }
}

// Decodes before taking the lock, so readers are held up only by the append. The messages of one
// bundle share an arrival time and enter the log under a single lock. A datagram that was cut off
// or fails to decode becomes one malformed entry holding the bytes received.
void OscTestPeer::record(const uint8_t* data, size_t size, bool truncated, uint16_t senderPort)
{
    const auto now = Clock::now();
    std::vector<ReceivedOsc> entries;
    auto decoded = truncated ? OscDecodeResult{{}, "datagram longer than 65536 bytes"} : decodePacket(data, size);
    if (decoded.ok()) {
        for (auto& m : decoded.messages)
            entries.push_back(ReceivedOsc{std::move(m.address), std::move(m.args), now, senderPort, false, {}, {}});
    } else {
        entries.push_back(
            ReceivedOsc{{}, {}, now, senderPort, true, decoded.error, std::vector<uint8_t>(data, data + size)});
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& e : entries)
            log.push_back(std::move(e));
    }
    arrived.notify_all();
}

std::vector<ReceivedOsc> OscTestPeer::received() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return log;
}

std::vector<OscMessage> OscTestPeer::messages() const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<OscMessage> out;
    for (const auto& e : log)
        if (!e.malformed)
            out.push_back(e.message());
    return out;
}

size_t OscTestPeer::malformedCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (const auto& e : log)
        n += e.malformed ? 1 : 0;
    return n;
}

// The counter tells a running wait that its position is stale. The size alone would not: after 5
// entries are scanned, cleared and replaced by 5 new ones, it equals the old position again.
void OscTestPeer::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    log.clear();
    ++clears;
}

std::optional<ReceivedOsc> OscTestPeer::waitFor(const std::function<bool(const ReceivedOsc&)>& match,
                                               double timeoutSeconds)
{
    std::optional<ReceivedOsc> found;
    waitUntilSeen(timeoutSeconds, [&](const ReceivedOsc& e) {
        if (match(e))
            found = e;
        return found.has_value();
    });
    return found;
}

std::optional<ReceivedOsc> OscTestPeer::waitFor(const std::string& address, double timeoutSeconds)
{
    return waitFor([&](const ReceivedOsc& r) { return !r.malformed && r.address == address; }, timeoutSeconds);
}

bool OscTestPeer::waitForCount(const std::function<bool(const ReceivedOsc&)>& match, size_t count,
                               double timeoutSeconds)
{
    size_t seen = 0;
    return count == 0 || waitUntilSeen(timeoutSeconds, [&](const ReceivedOsc& e) {
               seen += match(e) ? 1 : 0;
               return seen >= count;
           });
}

bool OscTestPeer::waitUntilSeen(double timeoutSeconds, const std::function<bool(const ReceivedOsc&)>& done)
{
    // Each entry is shown to `done` once, so a wait over a long benchmark log stays linear.
    std::unique_lock<std::mutex> lock(mutex);
    const auto deadline = after(timeoutSeconds);
    size_t next = 0;
    uint64_t clearsSeen = clears;
    for (;;) {
        if (clears != clearsSeen) {
            clearsSeen = clears;
            next = 0;
        }
        for (; next < log.size(); ++next)
            if (done(log[next]))
                return true;
        // The lock is released while sleeping, so entries or a clear may come in just as the
        // deadline passes. A time-out therefore ends the wait only when nothing is left to scan.
        // As the scan comes first, entries already logged can match even with a time-out of 0.
        if (arrived.wait_until(lock, deadline) == std::cv_status::timeout && next == log.size() &&
            clears == clearsSeen)
            return false;
    }
}

} // namespace testing_support
