#pragma once
// The pace at which a frame loop asks a queue of decoded pictures for the one
// due at its item time, and from it the one picture worth preparing (uploading)
// ahead of its time: the one the next ask will take. Shared by the queues of
// every kind of picture (VideoOutput, HapOutput), so that each prepares at
// most about one picture per picture taken, at any load.
// Not locked: its owner's lock guards it. No allocation; per ask.
#include "platform/media/MediaTime.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace platform {

class AskPace {
public:
    // Each time asked, in the order asked.
    void noteAsked(const MediaTime& time);
    // A seek or a new item moves the item time, not the frame loop's pace:
    // what is known of how it wanders stays, so that pictures decoded after
    // a seek are not prepared on a guess.
    void restart() { asked = MediaTime(); }

    struct Choice {
        size_t next = 0;      // the one the next ask takes
        bool prepare = false; // whether to prepare it now
    };
    // Of `count` (at least one) pictures not yet taken, by time, `timeAt(i)`
    // the time from which the i-th shows: a picture due already and not
    // taken is the next taken; otherwise the newest due at the next ask.
    // Those before it will never be taken.
    template <typename TimeAt>
    Choice choose(size_t count, TimeAt timeAt) const
    {
        Choice choice;
        if (asked.valid) {
            const MediaTime nextAsk = step.valid ? asked + step : asked;
            const MediaTime by = timeAt(0) <= asked ? asked : nextAsk;
            for (size_t i = 1; i < count && timeAt(i) <= by; ++i)
                choice.next = i;
        }
        // Prepared only while the decoder is ahead of the frame loop: a later
        // picture is queued, and this one is not due already. Otherwise the
        // decoder is behind, the next ask takes whatever is newest by then,
        // and a picture prepared now would most often be overtaken and its
        // upload wasted: the frame loop uploads the one it takes, once.
        if (choice.next + 1 == count || (asked.valid && timeAt(choice.next) <= asked))
            return choice;
        // Before any ask, the first picture is what the first ask takes; after
        // it, which one the next ask takes is a guess until the pace is known.
        if (asked.valid && !step.valid)
            return choice;
        choice.prepare = !step.valid || surelyTakenNext(timeAt(choice.next), timeAt(choice.next + 1));
        return choice;
    }

    // For a queue of entries by time with a `serial`, a `time` and a
    // `prepared`: lets go of what was prepared for entries the next ask will
    // pass over, and prepares (`make(entry)`) the one it will take, when
    // choose says so.
    template <typename Entries, typename Make>
    void prepareNext(Entries& entries, uint64_t lastTaken, Make make) const
    {
        // Entries queued before the one last taken will never be taken.
        auto first = entries.begin();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->serial == lastTaken)
                first = std::next(it);
        if (first == entries.end())
            return;
        const Choice choice = choose(size_t(entries.end() - first), [&](size_t i) { return first[ptrdiff_t(i)].time; });
        const auto next = first + ptrdiff_t(choice.next);
        for (auto it = first; it != next; ++it)
            it->prepared.reset();
        if (choice.prepare && !next->prepared)
            next->prepared = make(*next);
    }

private:
    bool surelyTakenNext(const MediaTime& picture, const MediaTime& after) const;

    MediaTime asked, step; // the last time asked, and how far it moved since the one before
    double wander = 0;     // seconds: how far a step misses the one before, lately
};

} // namespace platform
