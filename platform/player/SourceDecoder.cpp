#include "platform/player/SourceDecoder.h"

#include "platform/hap/HapFrameReader.h"

namespace platform {
namespace {

// Pictures up to this size start on one decoding thread, larger ones on two:
// a frame thread more holds a picture in flight and its own reference tables
// (about 10 MB at 1080p). One thread decodes 1080p at 1.5 to 4 times 30 fps,
// depending on the movie and the machine: not enough for 60 fps, or beside
// other busy programs, whose threads share the cores with each of ours. So a
// decoder that falls behind again before it has given kSteadySeconds of
// pictures in time reopens once with twice the threads, at its next key frame
// or seek, where nothing decoded is lost. A machine that stalls now and then
// gives seconds of pictures between; a decoder too slow for its movie a few.
constexpr int kOneThreadPixels = 1920 * 1088;
constexpr double kSteadySeconds = 1.0;

} // namespace

SourceDecoder::SourceDecoder(const SourceTrack& track, size_t recycledHapFrames)
    : path(track.path), spareHapFrames(recycledHapFrames)
{
    platform::SampleReader probe(track.path, track.trackIndex);
    if (!probe.isOpen()) {
        failure = probe.error();
        return;
    }
    isHap = platform::hap::isHapCodec(probe.fourCC());
    width = probe.width();
    height = probe.height();
    if (isHap) {
        samples = std::make_unique<SampleReader>(track.path, track.trackIndex);
    } else {
        threads = width * height <= kOneThreadPixels ? 1 : 2;
        pictures = std::make_unique<VideoDecoder>(track.path, VideoDecoder::Output::Native, threads);
        if (!pictures->isOpen()) {
            failure = pictures->error();
            pictures.reset();
            return;
        }
        frameLength = pictures->frameDuration();
    }
    usable = true;
}

bool SourceDecoder::seekSkipsAhead(const MediaTime& t) const
{
    if (isHap)
        return true;
    const MediaTime key = pictures->keyFrameAtOrBefore(t);
    return !key.valid || position < key;
}

void SourceDecoder::pictureGiven()
{
    if (givenSinceBehind)
        ++*givenSinceBehind;
}

void SourceDecoder::fellBehind()
{
    const double frameSeconds = frameLength.valid ? frameLength.seconds() : 1.0 / 30;
    if (!isHap && !widenedOnce && givenSinceBehind && *givenSinceBehind < kSteadySeconds / frameSeconds)
        wantsWider = true;
    givenSinceBehind = 0;
}

bool SourceDecoder::widensAt(const MediaTime& t) const
{
    if (!wantsWider)
        return false;
    const MediaTime key = pictures->keyFrameAtOrBefore(t);
    return key.valid && position <= key;
}

bool SourceDecoder::seek(const MediaTime& t, bool& widened)
{
    held.reset();
    if (isHap)
        return samples->seek(t);
    widened = false;
    if (wantsWider) {
        wantsWider = false;
        widenedOnce = true;
        auto wider = std::make_unique<VideoDecoder>(path, VideoDecoder::Output::Native, 2 * threads);
        if (wider->isOpen()) {
            pictures = std::move(wider);
            threads *= 2;
            widened = true;
        }
    }
    return pictures->seek(t);
}

bool SourceDecoder::next(DecodedFrame& frame, std::string& error)
{
    error.clear();
    if (isHap) {
        Sample sample;
        if (!samples->next(sample))
            return false;
        frame.pts = sample.presentationTime;
        frame.duration = sample.duration;
        // A frame that fails to read is dropped here, so stale bytes of a
        // reused one are never shown.
        auto f = spareHapFrames.spare();
        if (platform::hap::readFrame(sample.data, sample.size, width, height, 16384, *f, error))
            frame.hap = std::move(f);
        else
            frame.hap.reset();
        frame.pixels.reset();
        return true;
    }
    // A new picture object each time: the decoder's pool recycles the
    // pixels, and a picture nobody holds must hold none of them.
    auto picture = std::make_shared<NativePicture>();
    if (!pictures->nextPicture(*picture))
        return false;
    // Converted only where it is uploaded: a format with no conversion
    // is found here, once, as converting did before.
    int stride = 0;
    BgraRows row;
    if (!convertible && !(convertible = picture->bgraRows(0, 1, stride, row) != nullptr))
        return false;
    frame.pts = picture->time;
    frame.duration = frameLength;
    frame.pixels = std::move(picture);
    frame.hap.reset();
    return true;
}

} // namespace platform
