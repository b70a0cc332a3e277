/*
 * Pulls samples from the movie reader and passes each through readFrame; the constructor settles
 * once whether the movie is usable, and next() gives End if not.
 */
#include "platform/hap/HapFrameReader.h"

namespace platform::hap {

bool isHapCodec(uint32_t code)
{
    // The shift drops the fourth character, so only 'H', 'a', 'p' are compared.
    return (code >> 8) == (fourCC('H', 'a', 'p', 0) >> 8);
}

HapFrameReader::HapFrameReader(const std::string& path, int maxTextureSize)
    : reader(path), maxTextureSize(maxTextureSize)
{
    openError = reader.error();
    isHap = reader.isOpen() && isHapCodec(reader.fourCC());
    if (reader.isOpen() && !isHap)
        openError = "not a Hap movie";
}

HapFrameReader::Result HapFrameReader::next(Frame& frame, platform::MediaTime& presentationTime, std::string& error)
{
    platform::Sample sample;
    if (!isOpen() || !reader.next(sample))
        return Result::End;
    // Set before decoding, so a BadFrame also comes with its time.
    presentationTime = sample.presentationTime;
    return readFrame(sample.data, sample.size, reader.width(), reader.height(), maxTextureSize, frame, error)
               ? Result::Frame
               : Result::BadFrame;
}

} // namespace platform::hap
