/*
 * Queues notes until the transport reaches their beat, and creates parameters and modulators on
 * first request. addNote fills noteBuffer; takeDueNotes, dropDueNotes and clearNotes empty it.
 * Each of them then calls listIfHolding or unlistIfEmpty, so that a device is in the process-wide
 * list exactly while it holds notes.
 */
#include "foundation/live/Device.h"

#include "foundation/Console.h"

#include <algorithm>
#include <cmath>

namespace kestrava::foundation::live {

namespace {
std::vector<Device*>& noteHolders()
{
    static std::vector<Device*> holders;
    return holders;
}

bool sameTransport(const TransportState& a, const TransportState& b)
{
    return a.beat == b.beat && a.tempo == b.tempo && a.time == b.time && a.playing == b.playing;
}
} // namespace

Device::~Device()
{
    // Emptied first because unlistIfEmpty does nothing while notes remain, and the list would keep
    // a pointer to a dead device.
    noteBuffer.clear();
    unlistIfEmpty();
}

const std::vector<Device*>& Device::holdingNotes() { return noteHolders(); }

void Device::listIfHolding()
{
    if (noteBuffer.empty() || listedAt != notListed)
        return;
    listedAt = noteHolders().size();
    noteHolders().push_back(this);
}

// Removes in constant time by moving the last entry into the gap: A, B, C without A becomes C, B.
// A loop over holdingNotes() that empties buffers must expect this reordering.
void Device::unlistIfEmpty()
{
    if (!noteBuffer.empty() || listedAt == notListed)
        return;
    auto& holders = noteHolders();
    holders[listedAt] = holders.back();
    holders[listedAt]->listedAt = listedAt;
    holders.pop_back();
    // Must come last: when this device is itself the last entry, the update of the moved entry
    // writes to this same field.
    listedAt = notListed;
}

std::shared_ptr<DeviceParam> Device::getOrCreateParam(const juce::String& paramName)
{
    return params.getOrCreate(paramName);
}

std::shared_ptr<DeviceModulator> Device::getOrCreateModulator(const juce::String& modulatorName)
{
    auto& modulator = modulators[modulatorName];
    if (modulator == nullptr)
        modulator = std::make_shared<DeviceModulator>();
    return modulator;
}

void Device::addNote(const std::shared_ptr<Note>& note)
{
    if (!std::isfinite(note->trigger.beat)) {
        Console::write({ConsoleWarning, "Note with an invalid beat dropped in device " + name.toStdString()});
        return;
    }
    if (noteBuffer.size() >= maxPendingNotes) {
        if (!overflowReported)
            Console::write({ConsoleWarning, "Note buffer overflow in device " + name.toStdString() + ". More than " +
                                                std::to_string(maxPendingNotes) + " notes in buffer"});
        overflowReported = true;
        return;
    }
    overflowReported = false;
    noteBuffer.push_back(note);
    listIfHolding();
}

std::vector<std::shared_ptr<Note>> Device::takeDueNotes(const TransportState& transport)
{
    // Worked out before lastDueTransport is overwritten. In the same frame the earlier due notes
    // stay, and any that arrived since are added behind them.
    const bool sameFrame = lastDueTransport && sameTransport(*lastDueTransport, transport);
    if (!sameFrame)
        lastDueNotes.clear();
    lastDueTransport = transport;

    // One pass that keeps arrival order in both the result and the rest.
    size_t kept = 0;
    // With beats 1, 5, 2, 6 and the transport at 3, notes 1 and 2 are due while 5 and 6 move to
    // slots 0 and 1.
    for (size_t i = 0; i < noteBuffer.size(); ++i) {
        if (noteBuffer[i]->trigger.beat <= transport.beat)
            lastDueNotes.push_back(std::move(noteBuffer[i]));
        else if (kept++ != i)
            noteBuffer[kept - 1] = std::move(noteBuffer[i]);
    }
    noteBuffer.resize(kept);
    unlistIfEmpty();
    return lastDueNotes;
}

void Device::dropDueNotes(const TransportState& transport)
{
    noteBuffer.erase(std::remove_if(noteBuffer.begin(), noteBuffer.end(),
                                    [&](const auto& note) { return note->trigger.beat <= transport.beat; }),
                     noteBuffer.end());
    unlistIfEmpty();
}

void Device::clearNotes()
{
    noteBuffer.clear();
    unlistIfEmpty();
    // Otherwise another take in the same frame would return notes already cleared.
    lastDueNotes.clear();
    lastDueTransport.reset();
}

} // namespace kestrava::foundation::live
