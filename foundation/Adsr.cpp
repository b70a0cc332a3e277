#include "foundation/Adsr.h"

#include <algorithm>
#include <cmath>

namespace kestrava::foundation {

namespace {

float usableLength(float length) { return std::isfinite(length) && length > 0.0f ? length : 0.0f; }

// Where the note's time base puts `now`, and how long a beat lasts in it.
struct TimeBase {
    float elapsed;
    float lengthScale;
};

TimeBase timeBase(const live::TransportState& trigger, const live::TransportState& now)
{
    if (trigger.playing)
        return {now.beat - trigger.beat, 1.0f};
    // Live never reports a tempo that is not above 0, but a note is outside
    // input: keep its seconds finite whatever it carries.
    const double tempo = std::isfinite(trigger.tempo) && trigger.tempo > 0.0f ? trigger.tempo : 120.0;
    return {float(now.time - trigger.time), float(60.0 / tempo)};
}

float velocityLevel(int32_t velocity) { return float(double(velocity) / 127.0); }

} // namespace

void Adsr::setNote(const std::shared_ptr<live::Note>& next)
{
    startLevel = (note && next) ? getValue(next->trigger) : 0.0f;
    note = next;
}

float Adsr::getValue(const live::TransportState& now) const
{
    if (!note)
        return 0.0f;
    const TimeBase base = timeBase(note->trigger, now);
    const float elapsed = base.elapsed;
    const float a = usableLength(attack) * base.lengthScale;
    const float d = usableLength(decay) * base.lengthScale;
    const float r = usableLength(release) * base.lengthScale;

    float value = 0.0f;
    if (note->velocity != 0) {
        const float v = velocityLevel(note->velocity);
        const auto clampToVelocity = [v](float x) { return std::clamp(x, std::min(0.0f, v), std::max(0.0f, v)); };
        if (elapsed > a + d) {
            value = clampToVelocity(sustain * v);
        } else if (elapsed > a) {
            const float t = (elapsed - a) / d;
            value = clampToVelocity((1.0f - t) * v + t * sustain * v);
        } else if (a == 0.0f) {
            value = v;
        } else {
            const float t = elapsed / a;
            value = clampToVelocity((1.0f - t) * startLevel + t * v);
        }
    } else {
        if (r <= 0.0f || startLevel == 0.0f)
            return 0.0f;
        const float t = std::clamp(elapsed / r, 0.0f, 1.0f);
        value = (1.0f - t) * startLevel;
    }
    // A sustain or start level that is not finite must not reach a shader.
    return std::isfinite(value) ? value : 0.0f;
}

bool Adsr::isFinished(const live::TransportState& now) const
{
    if (!note)
        return true;
    if (note->velocity != 0)
        return false;
    const TimeBase base = timeBase(note->trigger, now);
    // A release that is 0, negative or not finite ends as soon as any time has
    // passed: a negative length would give a negative ratio and never end.
    const float r = usableLength(release) * base.lengthScale;
    const float ratio = base.elapsed / r;
    return ratio >= 1.0f;
}

void Adsr::reset()
{
    startLevel = 0.0f;
    note.reset();
}

} // namespace kestrava::foundation
