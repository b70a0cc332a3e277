#pragma once
// The settings the two samplers' devices send ("simpler" and "simplerHap"):
// first the rows that decide what a note shows, which both read alike, then
// each sampler's own. Times are beats (the fade out of the region: seconds of
// the movie); loop points, "length", "range" and "opavel" are sent in
// percent; "region" is the device's first and last frame, counted from 1;
// "voices" is held to what a performance can use, since each Hap voice
// decodes a stream of its own. A movie tempo ("bpm") of 0 or below would
// divide by zero or play backwards: it is refused and the setting kept.
// Main thread.
#include "plugins/DeclaredParameters.h"
#include "plugins/sampler/SimplerFrames.h"

#include <cstdint>
#include <limits>

namespace simpler_settings {

// Every Hap voice has a player whose decoding takes a share of the shared
// decoding threads and a texture per frame.
inline constexpr int maxVoices = 32;

inline constexpr const char* blendModes[] = {"Additive", "Normal", "Alpha"};

inline constexpr plugin_params::Spec playbackRows[] = {
    plugin_params::choice("playbackMode", 1, 0, 2),
    plugin_params::choice("triggerMode", 1, 0, 1),
    plugin_params::number("fadeInTime"),
    plugin_params::number("fadeOutTime"),
    plugin_params::integer("sliceRegions"),
    // As sent: the shared note rule keeps note-ons and opacities in range.
    plugin_params::number("opavel").percent(),
    plugin_params::number("attack"),
    plugin_params::number("release"),
    plugin_params::integer("stretchmode"),
    plugin_params::flagOne("warp"),
    plugin_params::choice("bpm", 120, 1, std::numeric_limits<int32_t>::max()),
    plugin_params::choice("sliceBy", 0, 0, 1),
    plugin_params::integer("sliceBeats", 4), // an index of beatDivision: 4 is one beat
    plugin_params::choice("slicePlayback", 0, 0, 2),
};

inline constexpr plugin_params::Spec simplerRows[] = {
    plugin_params::integer("region").values(2),
    plugin_params::number("loopstart").percent(),
    plugin_params::number("looplength", 1.0f).percent(),
    plugin_params::number("length", 1.0f).percent(),
    plugin_params::flagOne("loop"),
    plugin_params::integer("voices").within(0.0f, float(maxVoices)),
    plugin_params::named("blending", 0, blendModes),
    plugin_params::integer("retrigger"),
};

inline constexpr plugin_params::Spec hapRows[] = {
    plugin_params::number("range").values(2).percent(), // fractions of the movie's duration
};

// The video sampler's table and SimplerHap's, both led by the playback rows,
// so that an index into playbackRows holds in either.
inline constexpr auto parameters = plugin_params::joined(playbackRows, simplerRows);
inline constexpr auto hapParameters = plugin_params::joined(playbackRows, hapRows);

inline constexpr size_t PlaybackMode = plugin_params::row(playbackRows, "playbackMode");
inline constexpr size_t TriggerMode = plugin_params::row(playbackRows, "triggerMode");
inline constexpr size_t FadeInTime = plugin_params::row(playbackRows, "fadeInTime");
inline constexpr size_t FadeOutTime = plugin_params::row(playbackRows, "fadeOutTime");
inline constexpr size_t SliceRegions = plugin_params::row(playbackRows, "sliceRegions");
inline constexpr size_t VelocityOpacity = plugin_params::row(playbackRows, "opavel");
inline constexpr size_t Attack = plugin_params::row(playbackRows, "attack");
inline constexpr size_t Release = plugin_params::row(playbackRows, "release");
inline constexpr size_t Stretch = plugin_params::row(playbackRows, "stretchmode");
inline constexpr size_t Warp = plugin_params::row(playbackRows, "warp");
inline constexpr size_t Bpm = plugin_params::row(playbackRows, "bpm");
inline constexpr size_t SliceBy = plugin_params::row(playbackRows, "sliceBy");
inline constexpr size_t SliceBeats = plugin_params::row(playbackRows, "sliceBeats");
inline constexpr size_t SlicePlayback = plugin_params::row(playbackRows, "slicePlayback");

inline constexpr size_t Region = plugin_params::row(parameters, "region");
inline constexpr size_t LoopStart = plugin_params::row(parameters, "loopstart");
inline constexpr size_t LoopLength = plugin_params::row(parameters, "looplength");
inline constexpr size_t Length = plugin_params::row(parameters, "length");
inline constexpr size_t Loop = plugin_params::row(parameters, "loop");
inline constexpr size_t Voices = plugin_params::row(parameters, "voices");
inline constexpr size_t Blending = plugin_params::row(parameters, "blending");
inline constexpr size_t Retrigger = plugin_params::row(parameters, "retrigger");

inline constexpr size_t Range = plugin_params::row(hapParameters, "range");

// The playback rows as held, in either table; the loop stays as it starts.
SimplerPlayback playback(const plugin_params::ParameterSet& held);
// The video sampler's, its loop included.
SimplerPlayback simplerPlayback(const plugin_params::ParameterSet& held);

} // namespace simpler_settings
