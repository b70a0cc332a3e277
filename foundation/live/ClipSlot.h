#pragma once
// One clip slot of a track; holds its clip while the slot is filled. Held by
// shared pointer; written by the clip slot route through LiveState, main
// thread only.
#include "foundation/live/Clip.h"
#include "foundation/live/Watched.h"

#include <cstdint>
#include <memory>

namespace kestrava::foundation::live {

class ClipSlot {
public:
    ClipSlot() = default;
    explicit ClipSlot(int64_t id) : id(id) {}

    bool hasClip() const { return clip != nullptr; }

    int64_t id = -1;
    Watched<std::shared_ptr<Clip>> clip;
};

} // namespace kestrava::foundation::live
