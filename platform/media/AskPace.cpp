#include "platform/media/AskPace.h"

#include <cmath>

namespace platform {

void AskPace::noteAsked(const MediaTime& time)
{
    if (!time.valid)
        return;
    // Backwards (a loop, a seek) or standing still says nothing of the pace.
    if (asked.valid && time > asked) {
        const MediaTime last = step;
        step = time - asked;
        if (last.valid)
            wander += (std::abs(step.seconds() - last.seconds()) - wander) / 4;
    }
    asked = time;
}

// Whether the next ask, however late or early the pace's usual wandering
// makes it, takes the picture from `picture`: not so late that the one from
// `after` is due by then, and not so early that it is not due yet, unless
// the ask after still finds it the newest. A picture prepared and then
// overtaken is an upload wasted, one left to the taker is merely uploaded on
// the frame loop. One the next ask surely finds not due yet is left to that
// ask: prepared at the take of the picture before, it would need a texture
// more while that one is shown and the one it replaced has not come back.
bool AskPace::surelyTakenNext(const MediaTime& picture, const MediaTime& after) const
{
    if (!asked.valid) // after a seek: the first ask shows where the frame loop stands
        return false;
    const double pace = step.seconds(), margin = 2 * wander;
    const double at = asked.seconds() + pace, from = picture.seconds(), until = after.seconds();
    // Times of the same instant in other timescales, or summed from steps,
    // may differ in the last bits.
    constexpr double sameInstant = 1e-6;
    if (at + margin + sameInstant >= until || at + margin + sameInstant < from)
        return false;
    return at - margin + sameInstant >= from || at + pace + margin + sameInstant < until;
}

} // namespace platform
