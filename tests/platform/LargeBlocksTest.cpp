#include "platform/desktop/LargeBlocks.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <malloc.h>

// A frame buffer's worth (1280 x 720 RGBA) freed, then asked for again, as
// when one track of a set replaces another: the new block must again be a
// mapping of its own (one the system gets back on free), not a piece of the heap.
TEST(LargeBlocks, ABlockOfAFreedSizeIsStillMappedOnItsOwn)
{
    platform::returnLargeBlocksWhenFreed();
    constexpr size_t size = 1280 * 720 * 4;
    void* volatile first = std::malloc(size);
    ASSERT_NE(first, nullptr);
    std::free(first);
    const size_t mappedBefore = mallinfo2().hblks;
    void* volatile second = std::malloc(size);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(mallinfo2().hblks, mappedBefore + 1);
    std::free(second);
    EXPECT_EQ(mallinfo2().hblks, mappedBefore);
}
#endif
