#pragma once
// Live's audio mixing rules applied to pictures: crossfader gains, volumes
// through the chain of groups a track's output passes, the tracks of a group,
// silencing by muted groups, where a track's output goes and the opacity it is
// blended there with. Reads of the mirrored set (outputTarget may add a group
// it names); main thread.
// Groups and routings come from the peer and may form loops: every walk here
// visits a track at most once.
#include "foundation/live/LiveState.h"

#include <functional>
#include <memory>
#include <vector>

// Gain in 0..1 of a crossfader assignment (0 A, 1 None, 2 B) at position x
// (-1 fully A, +1 fully B); `equalPower` fades each side over the whole travel.
float crossfadeCurve(bool equalPower, int assignment, float x);

// The track's crossfader gain times that of every group its output passes.
float crossfadeGain(const kestrava::foundation::live::Track& track, bool equalPower,
                    const kestrava::foundation::live::LiveState& state);

// The track's volume times that of every group its output passes.
float effectiveVolume(const kestrava::foundation::live::Track& track,
                      const kestrava::foundation::live::LiveState& state);

// Whether the track's group mixes it (it is grouped and routed to the group).
bool isMixedByGroup(const kestrava::foundation::live::Track& track);

// The tracks grouped under `group`, by reported group id, or by position when
// the control surface reports no group ids at all.
std::vector<std::shared_ptr<kestrava::foundation::live::Track>>
childTracks(const std::shared_ptr<kestrava::foundation::live::Track>& group,
            const kestrava::foundation::live::LiveState& state);

// Whether a muted group above `track` silences its sends to `target` (may be null).
bool isSilencedByGroup(const std::shared_ptr<kestrava::foundation::live::Track>& track,
                       const std::shared_ptr<kestrava::foundation::live::Track>& target,
                       const kestrava::foundation::live::LiveState& state);

// Whether some audible chain holds a video device.
bool anyAudibleVideoChain(const std::vector<std::shared_ptr<kestrava::foundation::live::Chain>>& chains);

// Where the track's output goes: the master, its group, or the track it is
// routed to while it follows routings; `fallback` for routings that are not
// followed (the master at the top level, the group inside a group). A group
// named by the track's output that is not known yet is created, as the routes
// would. Empty when the routing names no known track.
std::shared_ptr<kestrava::foundation::live::Track>
outputTarget(const std::shared_ptr<kestrava::foundation::live::Track>& track,
             kestrava::foundation::live::LiveState& state,
             const std::shared_ptr<kestrava::foundation::live::Track>& fallback);

// The opacity in 0..1 with which the track is blended into `target` (none
// gives 0): its send for a return, else its crossfader gain times its fader,
// then "mutevideo", mute and solo. `hasVideo` says whether a track can
// contribute a picture in this frame; it is asked only when the cheaper rules
// leave an amount, since it walks the set.
float trackAmount(const std::shared_ptr<kestrava::foundation::live::Track>& track,
                  const std::shared_ptr<kestrava::foundation::live::Track>& target,
                  const kestrava::foundation::live::LiveState& state, bool equalPower,
                  const std::function<bool(const std::shared_ptr<kestrava::foundation::live::Track>&)>& hasVideo);
