#pragma once
// A track's (or rack chain's) video settings, read from the first active
// Properties device of its chain, with the defaults used when a setting is
// absent. Read anew at every call, so a change from Live or a preference
// applies in the next frame. Main thread only.
#include "foundation/live/LiveState.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace kestrava::foundation::live {
class Chain;
class Track;
} // namespace kestrava::foundation::live

using ChainPtr = std::shared_ptr<kestrava::foundation::live::Chain>;
using TrackPtr = std::shared_ptr<kestrava::foundation::live::Track>;

bool getUse32bitFbos(const ChainPtr& chain);
bool getUse32bitFbos(const TrackPtr& track);
// 0-27; a name that is not a blend mode falls back to `defaultBlendMode`.
int getBlendMode(const ChainPtr& chain);
int getBlendMode(const TrackPtr& track);
bool getMuteVideo(const ChainPtr& chain);
bool getMuteVideo(const TrackPtr& track);
bool getLinkVolume(const ChainPtr& chain);
bool getFollowRoutings(const ChainPtr& chain);
bool getFollowRoutings(const TrackPtr& track);
// 0-3; a value outside them falls back to `defaultStretchMode`.
int getStretchMode(const TrackPtr& track);
// Seconds (the device sends milliseconds).
float getTimeOffset(const TrackPtr& track);
// 1 post-fader, anything else pre-fader.
int getReturnSendType(const TrackPtr& track);

// min(1, volume / 0.8) when the fader is linked to opacity, else 1.
float trackFaderOpacity(const TrackPtr& track);
float chainFaderOpacity(const ChainPtr& chain);

// The track whose picture this track takes as its input, if any.
TrackPtr inputSourceTrack(const TrackPtr& track, const kestrava::foundation::live::LiveState& state);

// The blend mode of a name, or -1 when it names none.
int blendModeFromName(const juce::String& name);
// The display name of a mode (0-27, "Additive" ...); "" outside them.
const char* blendModeName(int mode);
