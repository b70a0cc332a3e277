/*
 * Builds, compares and hashes the keys under which clips share an asset. Equality and hash cover
 * the same five fields and must stay in step: keys that compare equal have to hash equally.
 */
#include "media/ContentKey.h"

#include "foundation/live/Clip.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

bool sameFloat(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

uint64_t floatHash(float f)
{
    // 0.0 and -0.0 compare equal but differ in their bits, so both get the same hash.
    if (f == 0.0f)
        return 0;
    if (std::isnan(f))
        f = std::numeric_limits<float>::quiet_NaN(); // one hash for every NaN, as they compare equal
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

void combine(uint64_t& seed, uint64_t value)
{
    // Mixing in the running seed makes the order count, so swapped loop points normally hash
    // differently.
    seed ^= value + 0x9e3779b9 + (seed << 6) + (seed >> 2);
}

} // namespace

bool ContentKey::operator==(const ContentKey& other) const
{
    return path == other.path && sameFloat(start, other.start) && sameFloat(loopStart, other.loopStart) &&
           sameFloat(loopEnd, other.loopEnd) && looping == other.looping;
}

ContentKey makeContentKey(const kestrava::foundation::live::Clip& clip)
{
    return ContentKey{clip.filePath, clip.getStartMarkerSeconds(), clip.looping, clip.getLoopStartSeconds(),
                      clip.getLoopEndSeconds()};
}

ContentKey makeContentKey(std::string path, float start, bool looping, float loopStart, float loopEnd)
{
    return ContentKey{std::move(path), start, looping, loopStart, loopEnd};
}

size_t ContentKeyHash::operator()(const ContentKey& key) const
{
    uint64_t seed = 0;
    combine(seed, std::hash<std::string>()(key.path));
    combine(seed, floatHash(key.start));
    combine(seed, key.looping ? 1 : 0);
    combine(seed, floatHash(key.loopStart));
    combine(seed, floatHash(key.loopEnd));
    return size_t(seed);
}
