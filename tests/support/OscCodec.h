#pragma once
// A minimal OSC 1.0 encoder and strict decoder of the test suite's own, kept
// apart from JUCE's so that the project's OSC code is checked against an
// independent reading of the format. Pure functions, callable from any thread.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace testing_support {

// One argument: its OSC type tag and the field that tag uses.
// 'i' int32, 'f' float32, 's' string, 'b' blob, 'h' int64, 'd' float64,
// 'T' true, 'F' false, 'N' nil (the last three carry no data).
struct OscArg {
    char type = 'N';
    int32_t i = 0;
    float f = 0.0f;
    std::string s;
    std::vector<uint8_t> blob;
    int64_t h = 0;
    double d = 0.0;

    static OscArg int32(int32_t v);
    static OscArg float32(float v);
    static OscArg string(std::string v);
    static OscArg bytes(std::vector<uint8_t> v);
    static OscArg int64(int64_t v);
    static OscArg float64(double v);
    static OscArg boolean(bool v);
    static OscArg nil();

    // Compares the field of the type; floats bit for bit, so NaN equals itself.
    bool operator==(const OscArg& o) const;
    bool operator!=(const OscArg& o) const { return !(*this == o); }
};

struct OscMessage {
    std::string address;
    std::vector<OscArg> args;

    bool operator==(const OscMessage& o) const { return address == o.address && args == o.args; }
    bool operator!=(const OscMessage& o) const { return !(*this == o); }
};

std::ostream& operator<<(std::ostream& os, const OscArg& a);
std::ostream& operator<<(std::ostream& os, const OscMessage& m);

std::vector<uint8_t> encodeMessage(const OscMessage& message);

// "#bundle", the time tag (1 means "immediately"), then each element size-prefixed.
std::vector<uint8_t> encodeBundle(const std::vector<std::vector<uint8_t>>& elements, uint64_t timeTag = 1);

// The messages of one datagram (a bundle's messages in order, nested bundles
// flattened), or, when any part breaks the format, no messages and `error`.
struct OscDecodeResult {
    std::vector<OscMessage> messages;
    std::string error;
    bool ok() const { return error.empty(); }
};

OscDecodeResult decodePacket(const uint8_t* data, size_t size);
inline OscDecodeResult decodePacket(const std::vector<uint8_t>& bytes)
{
    return decodePacket(bytes.data(), bytes.size());
}

} // namespace testing_support
