#pragma once
// Every texture upload of the code base runs inside one of these. It sets the
// whole pixel unpack state an upload reads (row alignment and length, skips,
// byte order, and no pixel-unpack buffer, so pointers mean client memory) and
// puts back on exit what was there before, so an upload neither depends on
// nor leaves behind another's state. Inside a GlFrame, where nothing but the
// renderer touches the state, it sets what differs through GlState and reads
// and puts back nothing. Per upload; the renderer's or an upload thread's context current.
#include <cstdint>

namespace kestrava::lumaweave {

class PixelUploadScope {
public:
    // Rows start on `alignment`-byte boundaries (1, 2, 4 or 8) and lie
    // `rowLength` pixels apart (0: as wide as the upload).
    explicit PixelUploadScope(int32_t alignment = 4, int32_t rowLength = 0);
    ~PixelUploadScope();
    PixelUploadScope(const PixelUploadScope&) = delete;
    PixelUploadScope& operator=(const PixelUploadScope&) = delete;

private:
    static constexpr int parameterCount = 8;
    int32_t saved[parameterCount] = {};
    bool changed[parameterCount] = {};
    int32_t savedBuffer = 0;
};

} // namespace kestrava::lumaweave
