// The routes of session clip slots and of all clips. Unlike the other object
// routes they test no types: an id of another type reads 0, a property that
// is not a string changes nothing.
#include "foundation/OscRoutes.h"

#include "foundation/Console.h"
#include "foundation/LinkUtils.h"
#include "foundation/live/LiveState.h"

#include <iostream>

namespace kestrava::foundation {

using namespace oscargs;

namespace {

// The values a property reads must be there: the peer may send fewer.
bool hasValuesOrSay(const juce::OSCMessage& m, int count)
{
    if (hasValues(m, 4, count))
        return true;
    std::cout << "Missing values in OSC message: " << oscArgumentsToString(m) << std::endl;
    return false;
}

void invalidWarpMarkers(const live::Clip& clip)
{
    Console::write(ConsoleMessage(ConsoleError,
                                  "Invalid Warp Markers for clip " + clip.name + ". Press Save in Clip View."));
}

} // namespace

ClipSlotRoute::ClipSlotRoute(const LinkConfig& config) : OscRoute(juce::String(config.addressRoot) + "/clip_slot") {}

void ClipSlotRoute::handle(std::shared_ptr<live::LiveState>& target, LiveStateChangedListener*,
                           const juce::OSCMessage& m)
{
    live::LiveState& state = *target;
    auto slot = state.getOrCreateClipSlot(getInt(m, 2));
    const juce::String property = getString(m, 3);
    if (is(property, "clip")) {
        if (hasValuesOrSay(m, 1))
            state.setClipSlotClip(*slot, getInt(m, 4));
    } else if (is(property, "has_clip")) {
        if (hasValuesOrSay(m, 1) && getInt(m, 4) != 1)
            state.clearClipSlotClip(*slot);
    }
}

ClipRoute::ClipRoute(const LinkConfig& config) : OscRoute(juce::String(config.addressRoot) + "/clip") {}

void ClipRoute::handle(std::shared_ptr<live::LiveState>& target, LiveStateChangedListener*, const juce::OSCMessage& m)
{
    live::LiveState& state = *target;
    const float beat = getFloat(m, 1);
    auto clip = state.getOrCreateClip(getInt(m, 2));
    const juce::String property = getString(m, 3);

    if (is(property, "warp_markers")) {
        // Four values at least: two markers of seconds and beats.
        if (m.size() <= 7) {
            invalidWarpMarkers(*clip);
            return;
        }
        std::vector<float> values;
        values.reserve(size_t(m.size() - 4));
        for (int i = 4; i < m.size(); ++i)
            values.push_back(getFloat(m, i));
        try {
            clip->setWarpMarkers(live::WarpMarkers(values));
        } catch (...) {
            invalidWarpMarkers(*clip);
        }
        return;
    }
    const bool known = isOneOf(property, {"start_time", "end_time", "is_arrangement_clip", "playing_mode", "name",
                                          "looping", "loop_start", "loop_end", "warping", "start_marker",
                                          "file_path", "muted"});
    if (!known || !hasValuesOrSay(m, 1))
        return;

    if (is(property, "start_time")) {
        clip->startTime = getFloat(m, 4);
    } else if (is(property, "end_time")) {
        clip->setEndTime(getFloat(m, 4));
    } else if (is(property, "is_arrangement_clip")) {
        clip->isArrangementClip = getInt(m, 4) == 1;
    } else if (is(property, "playing_mode")) {
        clip->playingModeBeat = beat;
        const int mode = getInt(m, 4);
        clip->playingMode = mode >= 1 && mode <= 3 ? static_cast<live::ClipPlayingMode>(mode)
                                                   : live::ClipPlayingMode::NotSet;
    } else if (is(property, "name")) {
        clip->name = getString(m, 4).toStdString();
    } else if (is(property, "looping")) {
        clip->looping = getInt(m, 4) != 0;
    } else if (is(property, "loop_start")) {
        clip->setLoopStart(getFloat(m, 4));
    } else if (is(property, "loop_end")) {
        clip->setLoopEnd(getFloat(m, 4));
    } else if (is(property, "warping")) {
        clip->setWarping(getInt(m, 4) != 0);
    } else if (is(property, "start_marker")) {
        clip->setStartMarker(getFloat(m, 4));
    } else if (is(property, "file_path")) {
        clip->filePath = getString(m, 4).toStdString();
    } else if (is(property, "muted")) {
        clip->muted = getInt(m, 4) == 1;
    }
}

} // namespace kestrava::foundation
