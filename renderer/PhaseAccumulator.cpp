#include "renderer/PhaseAccumulator.h"

#include <cmath>

namespace kestrava::lumaweave {

void PhaseAccumulator::setRate(float newRate)
{
    if (std::isfinite(newRate))
        rate = newRate;
}

float PhaseAccumulator::getPhase(const kestrava::foundation::live::TransportState& now)
{
    if (rate != rateInForce) {
        accumulated += since(now);
        anchor = now;
        rateInForce = rate;
    }
    return accumulated + since(now);
}

void PhaseAccumulator::reset(const kestrava::foundation::live::TransportState& now, float value)
{
    accumulated = value;
    anchor = now;
}

float PhaseAccumulator::since(const kestrava::foundation::live::TransportState& now) const
{
    // The difference of two clock readings in double: hours of uptime in a
    // float would cost the phase its fraction.
    return float(double(rateInForce) * (now.getTime() - anchor.getTime()));
}

} // namespace kestrava::lumaweave
