#pragma once
// What makes two clips share one media asset: the file path Live reported and
// the clip's start and loop positions in seconds. A plain value type.
// Positions compare as floats, except that NaN equals NaN: a clip whose value
// came over the network as NaN must still find its asset again in the next
// frame instead of opening its file anew.
#include <cstddef>
#include <cstdint>
#include <string>

struct ContentKey {
    std::string path;
    float start = 0.0f;
    bool looping = false;
    float loopStart = 0.0f;
    float loopEnd = 0.0f;

    bool operator==(const ContentKey& other) const;
    bool operator!=(const ContentKey& other) const { return !(*this == other); }
};

namespace kestrava::foundation::live {
class Clip;
}

// From the clip's file path, start marker, loop switch and loop points in seconds.
ContentKey makeContentKey(const kestrava::foundation::live::Clip& clip);
ContentKey makeContentKey(std::string path, float start, bool looping, float loopStart, float loopEnd);

struct ContentKeyHash {
    size_t operator()(const ContentKey& key) const;
};
