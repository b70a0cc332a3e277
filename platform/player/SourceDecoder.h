#pragma once
// One source file of a player's composition, decoded in presentation order
// (FFmpeg pictures, or Hap frames read as they are), and its own policy for
// keeping up: whether a jump forward is sought or decoded through, and a
// decoder that falls behind again soon after the last time reopens once with
// twice the threads. Rarely made (a source the item cuts to); next() is per
// picture. One worker at a time.
#include "platform/hap/HapFrame.h"
#include "platform/media/Composition.h"
#include "platform/media/MediaTime.h"
#include "platform/media/SampleReader.h"
#include "platform/media/VideoDecoder.h"
#include "platform/player/Recycler.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct DecodedFrame {
    MediaTime pts, duration;
    std::shared_ptr<const NativePicture> pixels;
    std::shared_ptr<const platform::hap::Frame> hap;
};

class SourceDecoder {
public:
    // Not `usable`, with `failure` set, when the file cannot be decoded; keeps
    // up to `recycledHapFrames` Hap frames for reuse.
    SourceDecoder(const SourceTrack& track, size_t recycledHapFrames);
    SourceDecoder(const SourceDecoder&) = delete;
    SourceDecoder& operator=(const SourceDecoder&) = delete;

    // False where decoding on from the position reaches `t` as soon as a
    // seek would: the seek starts again from the key frame before `t`, and
    // a busy machine that keeps falling behind would otherwise decode the
    // same stretch of a long group of pictures again at every catch-up.
    // With the position known, as for widensAt.
    bool seekSkipsAhead(const MediaTime& t) const;

    void pictureGiven();
    // The decoder fell behind the play position.
    void fellBehind();
    // True where a seek to `t` lands on a key frame the file's index knows,
    // at or past the position: a decoder asking for more threads reopens
    // there, decoding nothing twice.
    bool widensAt(const MediaTime& t) const;
    // A decoder asking for more threads reopens with them first (once in its
    // life; `widened` says it did now).
    bool seek(const MediaTime& t, bool& widened);
    // The next frame, or false at the end; a damaged Hap frame comes back
    // without a picture and with `error` set.
    bool next(DecodedFrame& frame, std::string& error);

    std::string path;
    bool usable = false;
    std::string failure; // why it is not usable
    bool isHap = false;
    int width = 0, height = 0;
    MediaTime frameLength;
    std::optional<DecodedFrame> held; // the last frame read, not yet passed
    MediaTime position;               // source time after the last frame read

private:
    std::unique_ptr<SampleReader> samples;
    std::unique_ptr<VideoDecoder> pictures;
    int threads = 0;
    std::optional<int> givenSinceBehind; // pictures given since it last fell behind, if it did
    bool wantsWider = false, widenedOnce = false;
    bool convertible = false;
    Recycler<platform::hap::Frame> spareHapFrames;
};

} // namespace platform
