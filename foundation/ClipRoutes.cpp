// The routes of session clip slots and of all clips. Unlike the other object
// routes they test no types: an id of another type reads 0, a property that
// is not a string changes nothing.
#include "foundation/OscRoutes.h"

#include "foundation/Console.h"
#include "foundation/live/LiveState.h"


namespace kestrava::foundation {

using namespace oscargs;

namespace {

// Shared by both ways warp markers can fail: too few values, and an exception while they are built
// or set.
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
    // Argument 2 is the id, 3 the property and 4 the first value. The slot is created before the
    // property is looked at, so even an unknown property leaves a slot behind.
    auto slot = state.getOrCreateClipSlot(getInt(m, 2));
    const juce::String property = getString(m, 3);
    if (is(property, "clip")) {
        if (hasValuesOrSay(m, 4, 1))
            state.setClipSlotClip(*slot, getInt(m, 4));
    } else if (is(property, "has_clip")) {
        // Only a value other than 1 acts. A 1 carries no clip id, so linking a clip is left to the
        // "clip" property.
        if (hasValuesOrSay(m, 4, 1) && getInt(m, 4) != 1)
            state.clearClipSlotClip(*slot);
    }
}

ClipRoute::ClipRoute(const LinkConfig& config) : OscRoute(juce::String(config.addressRoot) + "/clip") {}

namespace {

// Ignored marks names that are recognised but change nothing.
enum class ClipProperty {
    StartTime, EndTime, IsArrangementClip, PlayingMode, Name, Looping, LoopStart, LoopEnd, Warping, StartMarker,
    FilePath, Muted, WarpMarkers, Ignored
};

const PropertyNames<ClipProperty> clipProperties{
    {"start_time", ClipProperty::StartTime}, {"end_time", ClipProperty::EndTime},
    {"is_arrangement_clip", ClipProperty::IsArrangementClip}, {"playing_mode", ClipProperty::PlayingMode},
    {"name", ClipProperty::Name}, {"looping", ClipProperty::Looping}, {"loop_start", ClipProperty::LoopStart},
    {"loop_end", ClipProperty::LoopEnd}, {"warping", ClipProperty::Warping},
    {"start_marker", ClipProperty::StartMarker}, {"file_path", ClipProperty::FilePath},
    {"muted", ClipProperty::Muted}, {"warp_markers", ClipProperty::WarpMarkers},
    {"clear", ClipProperty::Ignored}, {"grid_quantization", ClipProperty::Ignored},
};

void setWarpMarkers(live::Clip& clip, const juce::OSCMessage& m)
{
    // Four values at least: two markers of seconds and beats.
    if (m.size() <= 7) {
        // A size of 7 holds only three values, at indexes 4 to 6. Leaving here keeps the clip's
        // present markers.
        invalidWarpMarkers(clip);
        return;
    }
    std::vector<float> values;
    values.reserve(size_t(m.size() - 4));
    for (int i = 4; i < m.size(); ++i)
        values.push_back(getFloat(m, i));
    // The markers are built before the clip is touched, so if their constructor throws, the clip
    // keeps the ones it had. Catching everything turns bad peer data into a console message
    // instead of an exception leaving the route.
    try {
        clip.setWarpMarkers(live::WarpMarkers(values));
    } catch (...) {
        invalidWarpMarkers(clip);
    }
}

} // namespace

void ClipRoute::handle(std::shared_ptr<live::LiveState>& target, LiveStateChangedListener*, const juce::OSCMessage& m)
{
    live::LiveState& state = *target;
    // Used only by the playing mode, which records when it changed.
    const float beat = getFloat(m, 1);
    // The clip is created before the property is checked, so an ignored or unknown property still
    // makes its id known.
    auto clip = state.getOrCreateClip(getInt(m, 2));
    const auto property = clipProperties.find(getString(m, 3));
    if (!property || *property == ClipProperty::Ignored)
        return;
    // Handled ahead of the general value check because it needs four values and reports a shortage
    // with its own message.
    if (*property == ClipProperty::WarpMarkers) {
        setWarpMarkers(*clip, m);
        return;
    }
    // One value is enough for every case below, as each reads only argument 4.
    if (!hasValuesOrSay(m, 4, 1))
        return;

    switch (*property) {
    case ClipProperty::StartTime: clip->startTime = getFloat(m, 4); break;
    case ClipProperty::EndTime: clip->setEndTime(getFloat(m, 4)); break;
    case ClipProperty::IsArrangementClip: clip->isArrangementClip = getInt(m, 4) == 1; break;
    case ClipProperty::PlayingMode: {
        // The beat is stored even when the mode turns out to be out of range, so it also dates a
        // change to NotSet.
        clip->playingModeBeat = beat;
        const int mode = getInt(m, 4);
        // The range check comes before the cast, so 0 or 4 becomes NotSet and not an enum value
        // without a name.
        clip->playingMode = mode >= 1 && mode <= 3 ? static_cast<live::ClipPlayingMode>(mode)
                                                   : live::ClipPlayingMode::NotSet;
        break;
    }
    case ClipProperty::Name: clip->name = getString(m, 4).toStdString(); break;
    // Any nonzero value turns looping on, as with warping, whereas the arrangement and muted flags
    // accept only 1.
    case ClipProperty::Looping: clip->looping = getInt(m, 4) != 0; break;
    case ClipProperty::LoopStart: clip->setLoopStart(getFloat(m, 4)); break;
    case ClipProperty::LoopEnd: clip->setLoopEnd(getFloat(m, 4)); break;
    case ClipProperty::Warping: clip->setWarping(getInt(m, 4) != 0); break;
    case ClipProperty::StartMarker: clip->setStartMarker(getFloat(m, 4)); break;
    case ClipProperty::FilePath: clip->filePath = getString(m, 4).toStdString(); break;
    case ClipProperty::Muted: clip->muted = getInt(m, 4) == 1; break;
    // Both have returned above; naming them keeps the switch complete without a default, so
    // compilers can warn when a new property lacks a case.
    case ClipProperty::WarpMarkers:
    case ClipProperty::Ignored: break;
    }
}

} // namespace kestrava::foundation
