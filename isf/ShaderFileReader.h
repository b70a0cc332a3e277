#pragma once
// Reading ISF shader files, which are outside input: paths arrive over the
// network, so a path may name a FIFO, a device, a directory, a huge or a
// binary file. Only regular files are read, opened without blocking, up to a
// bound, and only text is accepted; every refusal has a clear reason.
//
// readShaderFile may block on a slow disk, so it runs on the reader's own
// thread (readOnWorker), never on the message thread. The worker runs jobs one
// at a time in the order queued; at exit, jobs not yet started are dropped and
// the thread is joined.
#include <cstddef>
#include <functional>
#include <string>

namespace isf_files {

// Larger than any real shader by far, small enough to compile in a frame or two.
constexpr size_t largestShaderFile = size_t(1) << 20;

struct ShaderFileText {
    bool ok = false;
    std::string text;
    // Why the file was refused, as a sentence about the path.
    std::string error;
};

ShaderFileText readShaderFile(const std::string& path);

void readOnWorker(std::function<void()> job);

} // namespace isf_files
