#include "platform/desktop/LargeBlocks.h"

#include <cstdlib> // defines __GLIBC__ where it is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void returnLargeBlocksWhenFreed()
{
#if defined(__GLIBC__)
    // Setting it at all also ends the threshold's rise.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

} // namespace platform
