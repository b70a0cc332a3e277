/*
 * Keeps NaN and infinity out of a track's volume; finite values pass unclamped.
 */
#include "foundation/live/Track.h"

#include <cmath>

namespace kestrava::foundation::live {

void Track::setVolume(float newVolume)
{
    if (std::isfinite(newVolume))
        volume = newVolume;
}

} // namespace kestrava::foundation::live
