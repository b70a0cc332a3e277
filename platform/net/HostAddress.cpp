/*
 * Wraps the system's resolver and address formatter, passing addresses as raw s_addr values, so
 * neither direction swaps bytes.
 */
#include "platform/net/HostAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace platform {

std::vector<std::uint32_t> resolveIPv4(const std::string& host)
{
    std::vector<std::uint32_t> addresses;
    if (host.empty())
        return addresses;
    addrinfo hints{};
    // IPv4 results only, which the sockaddr_in cast below relies on.
    hints.ai_family = AF_INET;
    // Naming one socket type avoids getting each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (auto* a = found; a != nullptr; a = a->ai_next)
        addresses.push_back(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return addresses;
}

std::string toDottedIPv4(std::uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

} // namespace platform
