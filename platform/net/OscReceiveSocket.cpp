#include "platform/net/OscReceiveSocket.h"

#include "platform/net/OscDatagram.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace platform {

namespace {

constexpr int batchSize = 64;
constexpr std::size_t maxDatagram = 65536;
// Hand over at least this often during an endless burst, so the message
// thread is not kept waiting for the socket to run dry.
constexpr std::size_t flushEvery = 4096;
// A peer that never stops sending must not keep the thread from the wake-up
// descriptor: after this many batches it goes back to poll.
constexpr int batchesPerWake = 256;

int systemReceiveBufferMax()
{
    std::ifstream in("/proc/sys/net/core/rmem_max");
    long value = 0;
    in >> value;
    return value > 0 && value < (1L << 30) ? int(value) : 0;
}

// The largest buffer we are allowed: SO_RCVBUFFORCE passes the system limit
// when the process may (root, CAP_NET_ADMIN); otherwise SO_RCVBUF up to
// rmem_max. A refresh of a big set arrives as thousands of datagrams at once.
int raiseReceiveBuffer(int fd)
{
    const int wanted = 64 << 20;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) != 0) {
        int allowed = std::max(systemReceiveBufferMax(), 1 << 20);
        while (allowed > (64 << 10) && setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &allowed, sizeof allowed) != 0)
            allowed /= 2;
    }
    int granted = 0;
    socklen_t length = sizeof granted;
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length);
    return granted;
}

} // namespace

OscReceiveSocket::OscReceiveSocket(BatchHandler handler, std::size_t limit)
    : onBatch(std::move(handler)), queueLimit(limit)
{
    setAllowedSenders({});
}

OscReceiveSocket::~OscReceiveSocket() { close(); }

bool OscReceiveSocket::bind(int newPort, bool newLoopbackOnly)
{
    close();
    if (newPort <= 0 || newPort > 65535)
        return false;

    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    // Deliberately no SO_REUSEADDR / SO_REUSEPORT: a port someone else holds
    // must make us move on to the next one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(newPort));
    address.sin_addr.s_addr = htonl(newLoopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return false;
    }
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        ::close(s);
        return false;
    }
    receiveBufferSize = raiseReceiveBuffer(s);
    fd = s;
    wakeFd = wake;
    port = newPort;
    loopbackOnly = newLoopbackOnly;
    thread = std::thread([this, s, wake] { run(s, wake); });
    return true;
}

void OscReceiveSocket::close()
{
    if (fd < 0)
        return;
    stopping = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
    thread.join();
    stopping = false;
    freeRecycled();
    ::close(fd);
    ::close(wakeFd);
    fd = wakeFd = -1;
    port = -1;
    receiveBufferSize = 0;
}

void OscReceiveSocket::setAllowedSenders(std::vector<std::uint32_t> addresses)
{
    // This machine: the addresses of its interfaces, 127.0.0.1 among them.
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) == 0) {
        for (auto* i = interfaces; i != nullptr; i = i->ifa_next)
            if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET)
                addresses.push_back(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        freeifaddrs(interfaces);
    }
    std::lock_guard<std::mutex> guard(allowedLock);
    allowedAddresses = std::move(addresses);
}

void OscReceiveSocket::takeMessages(std::vector<DecodedOscMessage>& out)
{
    std::lock_guard<std::mutex> guard(queueLock);
    if (out.empty()) {
        out.swap(queue);
        return;
    }
    out.reserve(out.size() + queue.size());
    std::move(queue.begin(), queue.end(), std::back_inserter(out));
    queue.clear();
}

void OscReceiveSocket::recycle(std::vector<DecodedOscMessage>&& used)
{
    if (used.empty())
        return;
    if (fd < 0) {
        used.clear();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(recycledLock);
        recycled.push_back(std::move(used));
    }
    used = {};
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
}

void OscReceiveSocket::freeRecycled()
{
    std::vector<std::vector<DecodedOscMessage>> freeing;
    {
        std::lock_guard<std::mutex> guard(recycledLock);
        freeing.swap(recycled);
    }
}

void OscReceiveSocket::flush(std::vector<DecodedOscMessage>& batch)
{
    if (batch.empty())
        return;
    {
        std::lock_guard<std::mutex> guard(queueLock);
        if (queue.empty() && batch.size() <= queueLimit) {
            queue.swap(batch);
        } else {
            // Nobody takes messages (no frames run) while a peer keeps
            // sending: past the bound the newest are dropped, not memory.
            const std::size_t room = queueLimit > queue.size() ? queueLimit - queue.size() : 0;
            const std::size_t taken = std::min(room, batch.size());
            std::move(batch.begin(), batch.begin() + std::ptrdiff_t(taken), std::back_inserter(queue));
            overflowed += batch.size() - taken;
        }
    }
    batch.clear();
    if (onBatch)
        onBatch();
    // An endless burst never lets the thread idle: free what was handed back here too.
    freeRecycled();
}

void OscReceiveSocket::run(int socketFd, int wake)
{
    std::vector<char> buffers(std::size_t(batchSize) * maxDatagram);
    mmsghdr headers[batchSize];
    iovec vectors[batchSize];
    sockaddr_in senders[batchSize];
    std::vector<DecodedOscMessage> batch;
    batch.reserve(flushEvery);
    std::vector<std::uint32_t> allowed;
    OscAddressCache addresses;

    for (;;) {
        pollfd fds[2] = {{socketFd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0) {
            std::uint64_t count;
            [[maybe_unused]] auto got = ::read(wake, &count, sizeof count);
            if (stopping)
                return;
            freeRecycled();
        }

        if (!loopbackOnly) {
            std::lock_guard<std::mutex> guard(allowedLock);
            allowed = allowedAddresses;
        }
        for (int round = 0; round < batchesPerWake && !stopping; ++round) {
            for (int i = 0; i < batchSize; ++i) {
                vectors[i] = {buffers.data() + std::size_t(i) * maxDatagram, maxDatagram};
                headers[i].msg_hdr = {};
                headers[i].msg_hdr.msg_name = &senders[i];
                headers[i].msg_hdr.msg_namelen = sizeof senders[i];
                headers[i].msg_hdr.msg_iov = &vectors[i];
                headers[i].msg_hdr.msg_iovlen = 1;
            }
            int count = ::recvmmsg(socketFd, headers, batchSize, MSG_DONTWAIT, nullptr);
            if (count <= 0)
                break;
            for (int i = 0; i < count; ++i) {
                const std::uint32_t from = senders[i].sin_addr.s_addr;
                if (!loopbackOnly && std::find(allowed.begin(), allowed.end(), from) == allowed.end()) {
                    ++refused;
                    continue;
                }
                if ((headers[i].msg_hdr.msg_flags & MSG_TRUNC) != 0) {
                    ++malformed;
                    continue;
                }
                // Bundles are not part of the protocol and are dropped without a word.
                if (headers[i].msg_len >= 8 && std::memcmp(vectors[i].iov_base, "#bundle", 8) == 0)
                    continue;
                auto message = decodeOscDatagram(static_cast<const char*>(vectors[i].iov_base), headers[i].msg_len, &addresses);
                if (message)
                    batch.push_back(std::move(*message));
                else
                    ++malformed;
            }
            if (batch.size() >= flushEvery)
                flush(batch);
        }
        flush(batch);
    }
}

} // namespace platform
