#pragma once
// The key naming one tap picture of one track ("Pre FX", "Post FX" or
// "Post Mixer"). The compositor stores tap and sidechain pictures under it and
// plugins compute it from the track id their device names, so both sides must
// agree bit for bit. Pure function, any thread.
#include <juce_core/juce_core.h>

#include <cstdint>

namespace kestrava::foundation {

// hash_combine(hash_combine(0, trackId), tapName.hashCode64()), the id widened
// with its sign, shifts logical on 64 bits.
uint64_t tapKey(int64_t trackId, const juce::String& tapName);

} // namespace kestrava::foundation
