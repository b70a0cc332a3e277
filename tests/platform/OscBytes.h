#pragma once
// Hand-built OSC datagrams for the socket tests, so that the decoder is
// checked against bytes, not against itself.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace oscbytes {

class Datagram {
public:
    Datagram& text(const std::string& s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back('\0');
        while (bytes.size() % 4 != 0)
            bytes.push_back('\0');
        return *this;
    }
    Datagram& word(std::uint32_t w)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(char((w >> shift) & 0xff));
        return *this;
    }
    Datagram& f32(float f)
    {
        std::uint32_t w;
        std::memcpy(&w, &f, 4);
        return word(w);
    }
    Datagram& raw(const std::string& s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    std::vector<char> bytes;
};

} // namespace oscbytes
