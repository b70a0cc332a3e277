/*
 * Covers what a device keeps: its queue of pending notes, and its parameters and modulators looked
 * up by name. Notes wait in arrival order until a frame reaches their trigger beat; takeDueNotes
 * then removes them, but repeats the same answer for as long as it is asked about the same frame.
 * Parameters hold loosely typed values taken from an OSC message, and the getters convert them or
 * fall back to the caller's default.
 */
#include "foundation/live/Device.h"
#include "foundation/live/LiveState.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using namespace kestrava::foundation::live;

namespace {
// Only the beat matters to these tests; the trigger's tempo and time are the same for every note.
std::shared_ptr<Note> noteAt(float beat, int32_t number = 60)
{
    return std::make_shared<Note>(number, 100, TransportState(beat, 120.0f, 0.0, true));
}

std::vector<float> beatsOf(const std::vector<std::shared_ptr<Note>>& notes)
{
    std::vector<float> beats;
    for (const auto& note : notes)
        beats.push_back(note->trigger.beat);
    return beats;
}

TransportState frameAt(float beat, double time)
{
    return TransportState(beat, 120.0f, time, true);
}
} // namespace

TEST(DeviceNotes, HandsOutDueNotesInArrivalOrder)
{
    // Due means a trigger beat at or before the frame's beat. The list is filtered and not sorted:
    // with 4, 2, 6 arriving and a frame at beat 5, the device hands out 4, 2 and keeps 6.
    const struct {
        const char* name;
        std::vector<float> arriving;
        float frameBeat;
        std::vector<float> due, left;
    } cases[] = {
        {"late arrival with an earlier beat keeps its place", {4, 2, 6}, 5, {4, 2}, {6}},
        {"a note exactly on the beat is due", {5}, 5, {5}, {}},
        {"nothing due yet", {6, 7}, 5, {}, {6, 7}},
        {"all due", {1, 3, 2}, 5, {1, 3, 2}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device device(1);
        for (float beat : c.arriving)
            device.addNote(noteAt(beat));
        EXPECT_EQ(beatsOf(device.takeDueNotes(frameAt(c.frameBeat, 1.0))), c.due);
        EXPECT_EQ(beatsOf(device.pendingNotes()), c.left);
    }
}

TEST(DeviceNotes, ADeviceServedTwiceInOneFrameHandsOutItsDueNotesBothTimes)
{
    Device device(1);
    for (float beat : {1.0f, 2.0f, 8.0f})
        device.addNote(noteAt(beat));

    // A frame is recognised by its transport state. Repeating it repeats the notes, while the
    // later call at the same beat but time 10.016 is a new frame and gets nothing.
    const TransportState frame = frameAt(4.0f, 10.0);
    EXPECT_EQ(beatsOf(device.takeDueNotes(frame)), (std::vector<float>{1, 2}));
    EXPECT_EQ(beatsOf(device.takeDueNotes(frame)), (std::vector<float>{1, 2})) << "same frame";

    EXPECT_TRUE(device.takeDueNotes(frameAt(4.0f, 10.016)).empty()) << "each note in exactly one frame";
    EXPECT_EQ(beatsOf(device.takeDueNotes(frameAt(9.0f, 10.033))), (std::vector<float>{8}));

    // The note at 9.5 is still pending at beat 9, so clearNotes has two things to empty: the queue
    // and the notes kept for the current frame. Without the second, asking for that frame again
    // would return beat 8.
    device.addNote(noteAt(9.5f));
    device.clearNotes();
    EXPECT_TRUE(device.takeDueNotes(frameAt(9.0f, 10.033)).empty()) << "a reset forgets the frame's notes";
    EXPECT_TRUE(device.pendingNotes().empty());
}

TEST(DeviceNotes, RefusesNotesThatCouldNeverFallDue)
{
    Device device(1);
    // No beat compares as at or after NaN, and no finite beat reaches infinity, so such notes
    // would stay in the queue for good.
    for (float beat : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        device.addNote(noteAt(beat));
    EXPECT_TRUE(device.pendingNotes().empty());
}

TEST(DeviceNotes, TheBufferKeepsAtMostItsBound)
{
    Device device(1);
    const auto note = noteAt(100.0f);
    // The same note is added 4097 times. Repeats each take a place, and the queue stops at 4096.
    for (size_t i = 0; i < Device::maxPendingNotes + 1; ++i)
        device.addNote(note);
    EXPECT_EQ(device.pendingNotes().size(), size_t(4096));
}

TEST(DeviceNotes, SerialsRestartWithEveryLiveState)
{
    // Notes are made without reference to a live state, so their serial comes from a shared
    // counter. Constructing a LiveState sets it back to 0, even while an earlier one still exists.
    LiveState first;
    EXPECT_EQ(noteAt(0)->serial, 0u);
    EXPECT_EQ(noteAt(0)->serial, 1u);
    LiveState second;
    EXPECT_EQ(noteAt(0)->serial, 0u);
}

TEST(DeviceParam, GettersConvertTheValueOrGiveTheDefault)
{
    DeviceParam param("p");
    // One double, one int and one string, so that each getter has to convert from a type other
    // than its own.
    param.values = {juce::var(2.9), juce::var(3), juce::var("1.5")};
    EXPECT_EQ(param.getInt(0, 7), 2) << "a double truncates";
    EXPECT_EQ(param.getInt(3, 7), 7) << "past the end";
    EXPECT_EQ(param.getInt(-1, 7), 7) << "before the start";
    EXPECT_FLOAT_EQ(param.getFloat(2, 0.0f), 1.5f) << "a string parses";
    EXPECT_DOUBLE_EQ(param.getDouble(1, 0.0), 3.0);
    EXPECT_EQ(param.getString(1, "none"), "3");
    EXPECT_EQ(param.getString(5, "none"), "none");
    EXPECT_TRUE(param.getVar(1, {}).isInt());

    // Floats from the peer that no int can hold.
    param.values = {juce::var(std::nan("")), juce::var(1e300), juce::var(-1e300), juce::var(-2.5)};
    EXPECT_EQ(param.getInt(0, 7), 7) << "NaN reads as the default";
    EXPECT_EQ(param.getInt(1, 7), std::numeric_limits<int>::max());
    EXPECT_EQ(param.getInt(2, 7), std::numeric_limits<int>::min());
    EXPECT_EQ(param.getInt(3, 7), -2);
}

TEST(DeviceParam, TakesInt32Float32AndStringArgumentsOnly)
{
    juce::OSCMessage message("/kestrava/device");
    message.addString("params");
    message.addInt32(1);
    message.addBlob(juce::MemoryBlock("xy", 2));
    message.addFloat32(0.5f);
    message.addString("text");

    DeviceParam param("p");
    // Reading starts at argument 1, which skips "params". The blob is left out without a gap, so
    // the float at argument 3 becomes value 1.
    param.setValues(message, 1);
    ASSERT_EQ(param.getValues().size(), 3u);
    EXPECT_TRUE(param.getValues()[0].isInt());
    // The 32-bit float is stored as a double. 0.5 is exact in both, which is why the next check
    // can compare for equality.
    EXPECT_TRUE(param.getValues()[1].isDouble());
    EXPECT_EQ(param.getDouble(1, 0.0), 0.5);
    EXPECT_EQ(param.getString(2, {}), "text");

    param.setValues(message, 5);
    EXPECT_TRUE(param.getValues().empty()) << "an index past the end leaves no values";
}

TEST(DeviceModulator, KnowsThreeTypes)
{
    const struct {
        const char* name;
        DeviceModulatorType type;
    } cases[] = {{"adsr", DeviceModulatorType::Adsr},
                 {"lfo", DeviceModulatorType::Lfo},
                 {"sidechain", DeviceModulatorType::Sidechain}};
    for (const auto& c : cases) {
        // A new modulator for each name, so a type left from the previous row cannot make a check
        // pass.
        DeviceModulator modulator;
        modulator.setType(c.name);
        EXPECT_EQ(modulator.type, c.type) << c.name;
    }

    DeviceModulator modulator;
    // Starting from a known type shows that the failed call below resets it to NotSet and does not
    // keep Lfo. The upper-case spelling is refused because names are matched by case.
    modulator.setType("lfo");
    try {
        modulator.setType("ADSR");
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unknown Device Modulator type ADSR");
    }
    EXPECT_EQ(modulator.type, DeviceModulatorType::NotSet);
}

TEST(Device, ParametersAndModulatorsAreMadeOnceByName)
{
    Device device(1);
    const auto gain = device.getOrCreateParam("gain");
    EXPECT_EQ(device.getOrCreateParam("gain"), gain);
    EXPECT_NE(device.getOrCreateParam("Gain"), gain) << "names are case-sensitive";
    EXPECT_EQ(device.params.size(), 2u);

    const auto lfo = device.getOrCreateModulator("lfo1");
    EXPECT_EQ(device.getOrCreateModulator("lfo1"), lfo);
    EXPECT_EQ(lfo->getOrCreateParam("rate"), lfo->getOrCreateParam("rate"));

    device.clearParams();
    EXPECT_TRUE(device.params.empty());
    EXPECT_EQ(device.modulators.size(), 1u) << "modulators stay";
    // The local gain still holds the old parameter, so its address cannot be reused and the
    // comparison really shows a new object.
    EXPECT_NE(device.getOrCreateParam("gain"), gain) << "a cleared name is made anew";
    EXPECT_EQ(device.params.size(), 1u);
}
