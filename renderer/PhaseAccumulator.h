#pragma once
// A phase that advances at a rate the musician changes live, without jumping:
// whenever the rate changes, the phase run up so far is folded into an
// accumulated value and only the time since that moment runs at the new rate.
//
// Time is the transport's time on the application clock, never its beat, so
// the phase runs on whether Live plays, stops, jumps, loops or changes tempo.
// Owned by one effect; main thread.
#include "foundation/live/TransportState.h"

namespace kestrava::lumaweave {

class PhaseAccumulator {
public:
    // Phase units per second, in force from the next getPhase. A rate that is
    // not finite is refused: it would poison the phase for good.
    void setRate(float rate);
    float getPhase(const kestrava::foundation::live::TransportState& now);
    // The phase at `now` becomes `value`; the rate in force stays.
    void reset(const kestrava::foundation::live::TransportState& now, float value);

private:
    float since(const kestrava::foundation::live::TransportState& now) const;

    float rate = 1.0f;
    float rateInForce = 1.0f;
    kestrava::foundation::live::TransportState anchor;
    float accumulated = 0.0f;
};

} // namespace kestrava::lumaweave
