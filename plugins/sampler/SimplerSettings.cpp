/*
 * Copies the held parameters, row by row, into the SimplerPlayback that describes how notes play.
 */
#include "plugins/sampler/SimplerSettings.h"

#include "renderer/Helpers.h"

namespace simpler_settings {

SimplerPlayback playback(const plugin_params::ParameterSet& held)
{
    SimplerPlayback p;
    p.playbackMode = held.integer(PlaybackMode);
    p.triggerMode = held.integer(TriggerMode);
    p.sliceBy = held.integer(SliceBy);
    p.slicePlayback = held.integer(SlicePlayback);
    p.fadeInTime = held.number(FadeInTime);
    p.fadeOutTime = held.number(FadeOutTime);
    // The held value is an index, turned into a length in beats here.
    p.sliceBeats = beatDivision(held.integer(SliceBeats));
    p.sliceRegions = held.integer(SliceRegions);
    p.velocityOpacity = held.number(VelocityOpacity);
    p.warp = held.flag(Warp);
    p.bpm = held.integer(Bpm);
    return p;
}

// Needs a set declared with parameters: LoopStart is index 15, after 14 playback rows and the
// region, while hapParameters ends at index 14.
SimplerPlayback simplerPlayback(const plugin_params::ParameterSet& held)
{
    SimplerPlayback p = playback(held);
    p.loop.loop = held.flag(Loop);
    p.loop.loopStart = held.number(LoopStart);
    p.loop.loopLength = held.number(LoopLength);
    p.loop.length = held.number(Length);
    return p;
}

} // namespace simpler_settings
