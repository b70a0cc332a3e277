#pragma once
// Names for what players show: a picture a player takes, or a rewrite of the
// texels of one it holds, gets a number never given before (0 is none). A
// texture object is no such name: a Hap picture keeps its object while its
// texels change. So a renderer that drew a picture's number knows by the
// number alone that what it drew is still what is shown. Main thread.
#include <cstdint>

inline uint64_t newPictureSerial()
{
    static uint64_t last = 0;
    return ++last;
}
