/*
 * Encodes OSC messages and bundles to bytes and decodes datagrams strictly, so that tests can
 * check both directions. Encoding appends to a growing buffer with big-endian numbers and items
 * padded to 4 bytes. Decoding starts in decodePacket(), and decodeElement() picks the message or
 * bundle path; bundles call back into it for their elements. A Reader carries the position and the
 * first error through these steps, and messages collect in one flat list in datagram order.
 */
#include "tests/support/OscCodec.h"

#include <cstring>
#include <iomanip>
#include <ostream>

namespace testing_support {

OscArg OscArg::int32(int32_t v) { OscArg a; a.type = 'i'; a.i = v; return a; }
OscArg OscArg::float32(float v) { OscArg a; a.type = 'f'; a.f = v; return a; }
OscArg OscArg::string(std::string v) { OscArg a; a.type = 's'; a.s = std::move(v); return a; }
OscArg OscArg::bytes(std::vector<uint8_t> v) { OscArg a; a.type = 'b'; a.blob = std::move(v); return a; }
OscArg OscArg::int64(int64_t v) { OscArg a; a.type = 'h'; a.h = v; return a; }
OscArg OscArg::float64(double v) { OscArg a; a.type = 'd'; a.d = v; return a; }
// The tag letter is the whole value; no payload bytes are written for it.
OscArg OscArg::boolean(bool v) { OscArg a; a.type = v ? 'T' : 'F'; return a; }
OscArg OscArg::nil() { return OscArg{}; }

// Floats are compared by their bits, so a NaN equals the same NaN while 0.0 and -0.0 differ. That
// suits a round-trip check, where the bits must survive. Tags without a payload are equal once the
// types match.
bool OscArg::operator==(const OscArg& o) const
{
    if (type != o.type)
        return false;
    switch (type) {
    case 'i': return i == o.i;
    case 'f': return std::memcmp(&f, &o.f, sizeof f) == 0;
    case 's': return s == o.s;
    case 'b': return blob == o.blob;
    case 'h': return h == o.h;
    case 'd': return std::memcmp(&d, &o.d, sizeof d) == 0;
    default: return true;
    }
}

std::ostream& operator<<(std::ostream& os, const OscArg& a)
{
    switch (a.type) {
    case 'i': return os << "i:" << a.i;
    case 'f': return os << "f:" << a.f;
    case 's': return os << "s:\"" << a.s << '"';
    case 'b': return os << "b:" << a.blob.size() << " bytes";
    case 'h': return os << "h:" << a.h;
    // 17 significant digits are enough to tell any two different doubles apart in a failure
    // message.
    case 'd': return os << "d:" << std::setprecision(17) << a.d;
    default: return os << a.type;
    }
}

std::ostream& operator<<(std::ostream& os, const OscMessage& m)
{
    os << m.address;
    for (const auto& a : m.args)
        os << ' ' << a;
    return os;
}

namespace {

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    // Most significant byte first: 0x01020304 is appended as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void putU64(std::vector<uint8_t>& out, uint64_t v)
{
    putU32(out, uint32_t(v >> 32));
    putU32(out, uint32_t(v));
}

// Pads by the size of the whole buffer, which works because out starts empty and every item before
// this one ended on a multiple of 4.
void pad(std::vector<uint8_t>& out)
{
    while (out.size() % 4 != 0)
        out.push_back(0);
}

// The NUL is always there, even when the text fills its last 4 bytes: "/ab" takes 4 bytes, "/abc"
// takes 8.
void putString(std::vector<uint8_t>& out, const std::string& s)
{
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
    pad(out);
}

// Every read checks its bounds first; the first failure sticks and stops all later reads.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p(data), end(data + size) {}

    std::string error;
    bool failed() const { return !error.empty(); }
    size_t left() const { return size_t(end - p); }

    // Keeps the first reason, so later failures caused by it cannot hide it. Returning false lets
    // callers fail and leave in one statement.
    bool fail(const std::string& why)
    {
        if (error.empty())
            error = why;
        return false;
    }

    bool u32(uint32_t& v)
    {
        if (failed() || left() < 4)
            return fail("datagram ends inside a 4-byte field");
        v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        p += 4;
        return true;
    }

    bool u64(uint64_t& v)
    {
        uint32_t hi = 0, lo = 0;
        if (failed() || left() < 8)
            return fail("datagram ends inside an 8-byte field");
        // The check above covers both halves, so neither read can fail and their results need no
        // test.
        u32(hi);
        u32(lo);
        v = uint64_t(hi) << 32 | lo;
        return true;
    }

    bool string(std::string& s, const char* what)
    {
        if (failed())
            return false;
        // The search is limited to the bytes left, so an unterminated string is reported instead
        // of being read past the end.
        const void* nul = std::memchr(p, 0, left());
        if (nul == nullptr)
            return fail(std::string(what) + " has no terminating NUL");
        const auto length = size_t(static_cast<const uint8_t*>(nul) - p);
        s.assign(reinterpret_cast<const char*>(p), length);
        // The NUL counts towards the padded length: for "/abc", 4 + 1 = 5 bytes, and the position
        // moves on by 8.
        return skipPadded(length + 1, what);
    }

    bool blob(std::vector<uint8_t>& b)
    {
        uint32_t size = 0;
        if (!u32(size))
            return false;
        // OSC sends the blob size as a signed 32-bit number, so a set top bit means a negative
        // size.
        if (size > 0x7fffffffu)
            return fail("blob size is negative");
        // Checked before the copy, so a false size can neither read past the datagram nor cause a
        // huge allocation.
        if (size > left())
            return fail("blob size runs past the datagram");
        b.assign(p, p + size);
        return skipPadded(size, "blob");
    }

    // Hands out the next `n` bytes; the caller has checked that they are there.
    const uint8_t* take(size_t n)
    {
        const uint8_t* start = p;
        p += n;
        return start;
    }

private:
    // Steps over `length` bytes and the NUL padding to the next multiple of 4,
    // which must lie inside the datagram and be all zero.
    bool skipPadded(size_t length, const char* what)
    {
        // Rounds up to a multiple of 4: 5 gives 8, while 4 stays 4.
        const size_t padded = (length + 3) & ~size_t(3);
        if (padded > left())
            return fail(std::string(what) + " padding runs past the datagram");
        for (size_t k = length; k < padded; ++k)
            if (p[k] != 0)
                return fail(std::string(what) + " padding is not NUL");
        p += padded;
        return true;
    }

    const uint8_t* p;
    const uint8_t* end;
};

// Appends to out only once the whole message has been read, so a failure here adds nothing to it.
bool decodeMessage(Reader& in, std::vector<OscMessage>& out)
{
    OscMessage m;
    if (!in.string(m.address, "address"))
        return false;
    if (m.address.empty() || m.address[0] != '/')
        return in.fail("address does not start with '/'");
    std::string tags;
    // Tested separately so that a message ending after its address gets a clearer error than a
    // missing NUL.
    if (in.left() == 0)
        return in.fail("type tag string is missing");
    if (!in.string(tags, "type tag string"))
        return false;
    if (tags.empty() || tags[0] != ',')
        return in.fail("type tag string does not start with ','");
    for (size_t k = 1; k < tags.size(); ++k) {
        OscArg a;
        a.type = tags[k];
        uint32_t u = 0;
        uint64_t w = 0;
        switch (a.type) {
        case 'i':
            if (in.u32(u))
                a.i = int32_t(u);
            break;
        case 'f':
            // Copies the bit pattern; a cast would convert the integer's value instead.
            if (in.u32(u))
                std::memcpy(&a.f, &u, 4);
            break;
        case 's': in.string(a.s, "string argument"); break;
        case 'b': in.blob(a.blob); break;
        case 'h':
            if (in.u64(w))
                a.h = int64_t(w);
            break;
        case 'd':
            if (in.u64(w))
                std::memcpy(&a.d, &w, 8);
            break;
        case 'T':
        case 'F':
        case 'N': break;
        default: return in.fail(std::string("unsupported type tag '") + a.type + "'");
        }
        // The reads in the switch drop their results; this one check catches a failure in any of
        // them before the argument is stored.
        if (in.failed())
            return false;
        m.args.push_back(std::move(a));
    }
    if (in.left() != 0)
        return in.fail("bytes left after the last argument");
    out.push_back(std::move(m));
    return true;
}

// Bundles nest; the bound keeps a hostile datagram from recursing deeply.
constexpr int maxBundleDepth = 8;

// Declared ahead because decodeBundle() and decodeElement() call each other.
bool decodeElement(const uint8_t* data, size_t size, int depth, std::vector<OscMessage>& out, std::string& error);

bool decodeBundle(Reader& in, int depth, std::vector<OscMessage>& out)
{
    // The outermost bundle has depth 0, so nine levels of bundles are accepted and a tenth is
    // refused.
    if (depth > maxBundleDepth)
        return in.fail("bundles nested too deeply");
    std::string tag;
    uint64_t timeTag = 0;
    // The time tag is read only to step past it; decoded messages do not carry it.
    if (!in.string(tag, "bundle tag") || !in.u64(timeTag))
        return in.fail("bundle header is cut short");
    // A bundle with no elements is valid: the loop is skipped and no message is added.
    while (!in.failed() && in.left() > 0) {
        uint32_t size = 0;
        if (!in.u32(size))
            return false;
        if (size == 0 || size % 4 != 0)
            return in.fail("bundle element size is not a positive multiple of 4");
        if (size > in.left())
            return in.fail("bundle element runs past the datagram");
        // The element is decoded by a Reader of its own that ends at the element's size, so a bad
        // element cannot run on into its neighbour.
        const uint8_t* element = in.take(size);
        std::string error;
        // Each level of nesting puts its own prefix before the inner error, so the text shows how
        // deep the fault lies.
        if (!decodeElement(element, size, depth + 1, out, error))
            return in.fail("bundle element: " + error);
    }
    return !in.failed();
}

// Tells a bundle from a message by its first 8 bytes, "#bundle" and its NUL. The size tests come
// first, so the comparison never reads past a short datagram. error is overwritten in every case
// and is empty on success.
bool decodeElement(const uint8_t* data, size_t size, int depth, std::vector<OscMessage>& out, std::string& error)
{
    Reader in(data, size);
    bool ok = false;
    if (size == 0)
        in.fail("empty datagram");
    else if (size % 4 != 0)
        in.fail("size is not a multiple of 4");
    else if (size >= 8 && std::memcmp(data, "#bundle", 8) == 0)
        ok = decodeBundle(in, depth, out);
    else
        ok = decodeMessage(in, out);
    error = in.error;
    return ok && !in.failed();
}

} // namespace

// Writes the address, the tag string, then the payloads in tag order, without checking any of
// them. "/a" with the int32 1 gives 4 + 4 + 4 = 12 bytes.
std::vector<uint8_t> encodeMessage(const OscMessage& message)
{
    std::vector<uint8_t> out;
    putString(out, message.address);
    std::string tags = ",";
    for (const auto& a : message.args)
        tags += a.type;
    putString(out, tags);
    for (const auto& a : message.args) {
        switch (a.type) {
        case 'i': putU32(out, uint32_t(a.i)); break;
        case 'f': {
            uint32_t u = 0;
            std::memcpy(&u, &a.f, 4);
            putU32(out, u);
            break;
        }
        case 's': putString(out, a.s); break;
        case 'b':
            putU32(out, uint32_t(a.blob.size()));
            out.insert(out.end(), a.blob.begin(), a.blob.end());
            pad(out);
            break;
        case 'h': putU64(out, uint64_t(a.h)); break;
        case 'd': {
            uint64_t u = 0;
            std::memcpy(&u, &a.d, 8);
            putU64(out, u);
            break;
        }
        // T, F and N add no payload; another unknown tag would also leave just its letter in the
        // tag string.
        default: break;
        }
    }
    return out;
}

// Elements are already encoded, so a bundle can be passed as an element to nest it. One 12-byte
// message gives 8 + 8 + 4 + 12 = 32 bytes.
std::vector<uint8_t> encodeBundle(const std::vector<std::vector<uint8_t>>& elements, uint64_t timeTag)
{
    std::vector<uint8_t> out;
    putString(out, "#bundle");
    putU64(out, timeTag);
    for (const auto& e : elements) {
        putU32(out, uint32_t(e.size()));
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

OscDecodeResult decodePacket(const uint8_t* data, size_t size)
{
    OscDecodeResult result;
    // All or nothing: elements decoded before the bad one are already in the list and must go. An
    // empty list alone does not mean failure, since an empty bundle gives one too; the error text
    // tells them apart.
    if (!decodeElement(data, size, 0, result.messages, result.error))
        result.messages.clear();
    return result;
}

} // namespace testing_support
