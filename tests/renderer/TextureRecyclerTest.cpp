#include "renderer/TextureRecycler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using kestrava::lumaweave::TextureRecycler;

// A playing clip refills, picture after picture, the texture its picture
// before last let go of. A texture made once more (a picture uploaded while
// both before it were still out) is idle from then on and goes when its life
// ends; taken oldest first, all three took turns for as long as the clip
// played, a picture's worth more memory for good.
TEST(TextureRecyclerTest, ATextureBeyondWhatAPlayingClipRefillsGoesWhenItsLifeEnds)
{
    using namespace std::chrono_literals;
    TextureRecycler idle(8, 500ms, 10s);
    const ivec2 size{1920, 1080};
    const TextureRecycler::Clock::time_point start{};
    for (GLuint id : {1u, 2u, 3u})
        idle.add({id, size, nullptr}, start);
    std::vector<TextureRecycler::Held> gone;
    TextureRecycler::Held shown;
    // 30 pictures a second for two seconds: each is uploaded into an idle
    // texture, and the one shown before comes back.
    for (auto now = start; now < start + 2s; now += 33ms) {
        idle.expire(now, 0, gone);
        const TextureRecycler::Held next = idle.takeFor(size);
        ASSERT_NE(next.id, 0u) << "a texture is always idle for the next picture";
        if (shown.id != 0)
            idle.add(shown, now);
        shown = next;
    }
    ASSERT_EQ(gone.size(), 1u) << "one shown, one refilled; the third goes";
    EXPECT_EQ(gone[0].id, 1u);
}

} // namespace
