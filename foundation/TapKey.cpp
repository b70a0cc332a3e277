/*
 * Folds in the track id first and the tap name's hash second; the mixing step is not symmetric, so
 * the order matters.
 */
#include "foundation/TapKey.h"

namespace kestrava::foundation {

namespace {
uint64_t hashCombine(uint64_t seed, uint64_t value)
{
    return seed ^ (value + 0x9e3779b9u + (seed << 6) + (seed >> 2));
}
} // namespace

uint64_t tapKey(int64_t trackId, const juce::String& tapName)
{
    return hashCombine(hashCombine(0, uint64_t(trackId)), uint64_t(tapName.hashCode64()));
}

} // namespace kestrava::foundation
