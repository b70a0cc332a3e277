#pragma once
// Textures, frame buffers and decoded pictures of several megabytes are made
// and freed all the time while Live's set changes. glibc raises its mmap
// threshold to the size of each large block freed, so later blocks of that
// size come from the heap, whose freed pages mostly stay with the process:
// resident memory then climbs by gigabytes under set churn. A fixed threshold
// gives every block from 256 KiB up a mapping of its own, returned to the
// system when it is freed. Call once, at the start of the program.
namespace platform {

void returnLargeBlocksWhenFreed();

} // namespace platform
