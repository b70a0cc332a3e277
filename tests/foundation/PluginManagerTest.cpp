// The plugin host over a Live set built through the model API: which devices
// get plugins, what each plugin is handed every frame and in which order, and
// how instances follow class changes and devices leaving the set.
#include "foundation/PluginManager.h"
#include "foundation/TapKey.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace kestrava::foundation;
using namespace kestrava::foundation::live;

namespace {

// Every call a plugin receives, in one log shared by all plugins of a test.
struct CallLog {
    // Each entry reads tag, device id, call, as in "A 10 reset", in the order the calls were made,
    // so one comparison checks both who was called and when.
    std::vector<std::string> calls;
};

class RecordingPlugin : public Plugin {
public:
    // Static because the factories registered by type build plugins with no way to hand them the
    // test's log. SetUp points it at the fixture's log and TearDown clears it, since that log dies
    // with the fixture; while it is null, calls go unrecorded.
    static inline CallLog* log = nullptr;
    std::string tag = "A";

    juce::String getTypeName() const override { return "RecordingPlugin"; }
    bool setParameter(const juce::String& name, const std::shared_ptr<DeviceParam>& param) override
    {
        record("param " + name.toStdString() + "=" + param->getString(0, "").toStdString());
        return name != "unknown";
    }
    void setModulator(const juce::String& name, const std::shared_ptr<DeviceModulator>&) override
    {
        record("modulator " + name.toStdString());
    }
    void reset() override { record("reset"); }

private:
    void record(const std::string& call)
    {
        if (log != nullptr)
            log->calls.push_back(tag + " " + std::to_string(id) + " " + call);
    }
};

// Differs from its base in the tag alone, which is how a test tells which factory made a plugin.
// It writes to the same log, the static pointer being shared with the base.
class OtherPlugin : public RecordingPlugin {
public:
    OtherPlugin() { tag = "B"; }
};

struct CountingDelegate : PluginManagerDelegate {
    // Plain pointers, which own nothing: a shared one here would keep a dropped plugin alive and
    // spoil the checks on release.
    std::vector<Plugin*> created;
    void pluginCreated(Plugin* plugin) override { created.push_back(plugin); }
};

class PluginManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingPlugin::log = &log;
        manager.registerPlugin<RecordingPlugin>("brightnessContrast", 2);
        manager.registerPlugin<OtherPlugin>("hueSaturation", 2);
        manager.setDelegate(&delegate);
        track = state.getOrCreateTrack(1);
    }
    void TearDown() override { RecordingPlugin::log = nullptr; }

    // A served video effect: app 0, active, with class and version.
    std::shared_ptr<Device> videoDevice(int64_t id, const char* deviceClass = "brightnessContrast", int32_t version = 2)
    {
        auto device = state.getOrCreateDevice(id);
        device->role = DeviceRole::Effect;
        device->app = 0;
        device->isVideoDevice = true;
        device->deviceClass = deviceClass;
        device->version = version;
        device->isActive = true;
        device->path = "live_set tracks 0 devices " + juce::String(id);
        return device;
    }
    void setParam(Device& device, const char* name, const juce::var& value)
    {
        auto param = device.getOrCreateParam(name);
        param->values = {value};
    }
    // Replaces the chain's list, so a device left out of ids is no longer on the track, though it
    // remains in the state's device cache.
    void place(std::vector<int64_t> ids) { state.setChainDevices(*track->deviceChain, ids); }
    void frame(float beat = 0.0f) { manager.update(TransportState(beat, 120.0f, beat * 0.5, true), state); }
    // Hands over the log and leaves it empty, so the next look holds only later calls. A bare
    // takeCalls() throws away what the setup produced.
    std::vector<std::string> takeCalls() { return std::exchange(log.calls, {}); }

    CallLog log;
    // The host accepts apps 0 and 1. videoDevice uses 0, and the tests take 2 and 7 for apps that
    // are turned away.
    PluginManager manager{{0, 1}};
    CountingDelegate delegate;
    LiveState state;
    std::shared_ptr<Track> track;
};

} // namespace

TEST_F(PluginManagerTest, MakesOnePluginPerServedDeviceFromTheRegistry)
{
    auto device = videoDevice(10);
    place({10});
    frame();
    const auto plugin = manager.findPlugin(*device);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->id, 10);
    EXPECT_EQ(plugin->path, "live_set tracks 0 devices 10");
    ASSERT_EQ(delegate.created.size(), 1u);
    EXPECT_EQ(delegate.created[0], plugin.get());

    frame();
    EXPECT_EQ(manager.findPlugin(*device), plugin) << "the same object serves the device frame after frame";
    EXPECT_EQ(delegate.created.size(), 1u);
}

TEST_F(PluginManagerTest, RegistryMatchesNameAndVersionExactlyAndKeepsTheFirstFactory)
{
    // A second factory for a pair SetUp has already registered. The first row still expects tag A;
    // had this call replaced the earlier factory, the tag would be B.
    manager.registerPlugin<OtherPlugin>("brightnessContrast", 2);
    const struct {
        const char* name;
        const char* deviceClass;
        int32_t version;
        const char* madeBy; // null: no plugin
    } cases[] = {
        {"registered pair", "brightnessContrast", 2, "A"},
        {"same name, other version", "brightnessContrast", 3, nullptr},
        {"name differs in case", "BrightnessContrast", 2, nullptr},
        {"second registered class", "hueSaturation", 2, "B"},
    };
    int64_t id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = videoDevice(++id, c.deviceClass, c.version);
        place({id});
        takeCalls();
        frame();
        const auto plugin = manager.findPlugin(*device);
        if (c.madeBy == nullptr) {
            EXPECT_EQ(plugin, nullptr);
        } else {
            ASSERT_NE(plugin, nullptr);
            EXPECT_EQ(static_cast<RecordingPlugin&>(*plugin).tag, c.madeBy);
        }
    }
}

TEST_F(PluginManagerTest, ServesOnlyActiveVideoDevicesOfVideoRolesAndAcceptedApps)
{
    // Each row changes at most one thing on a device that is otherwise served, as the unchanged
    // first row shows, so a refusal comes from that change alone.
    const struct {
        const char* name;
        void (*change)(Device&);
        bool served;
    } cases[] = {
        {"effect", [](Device&) {}, true},
        {"generator", [](Device& d) { d.role = DeviceRole::Generator; }, true},
        {"instrument", [](Device& d) { d.role = DeviceRole::Instrument; }, true},
        {"role not set", [](Device& d) { d.role = DeviceRole::NotSet; }, false},
        {"properties", [](Device& d) { d.role = DeviceRole::Properties; }, false},
        {"status", [](Device& d) { d.role = DeviceRole::Status; }, false},
        {"app 1", [](Device& d) { d.app = 1; }, true},
        {"app 2", [](Device& d) { d.app = 2; }, false},
        {"not a video device", [](Device& d) { d.isVideoDevice = false; }, false},
        {"class not yet known", [](Device& d) { d.deviceClass = ""; }, false},
        {"version not yet known", [](Device& d) { d.version = -1; }, false},
        {"switched off", [](Device& d) { d.isActive = false; }, false},
    };
    int64_t id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = videoDevice(++id);
        c.change(*device);
        place({id});
        frame();
        EXPECT_EQ(manager.findPlugin(*device) != nullptr, c.served);
    }

    // The class is registered here too and the device is like the one in the first row, which
    // leaves the empty app list as the only reason to get no plugin.
    PluginManager nothingAccepted({});
    nothingAccepted.registerPlugin<RecordingPlugin>("brightnessContrast", 2);
    auto device = videoDevice(++id);
    place({id});
    nothingAccepted.update(TransportState(), state);
    EXPECT_EQ(nothingAccepted.findPlugin(*device), nullptr) << "an empty accepted list serves nothing";
}

TEST_F(PluginManagerTest, HandsResetModulatorsNotesAndEveryParameterInOrderEveryFrame)
{
    auto first = videoDevice(10);
    auto second = videoDevice(20);
    // Contrast is set before brightness and device 20 is placed before 10, so sorting by name or
    // by id would give a different log from the one expected.
    setParam(*first, "contrast", 0.5);
    setParam(*first, "brightness", 2);
    setParam(*first, "unknown", "x");
    first->getOrCreateModulator("lfo1");
    setParam(*second, "brightness", 1);
    place({20, 10});
    frame();
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{
                               "A 20 param brightness=1",
                               "A 10 modulator lfo1",
                               "A 10 param contrast=0.5",
                               "A 10 param brightness=2",
                               "A 10 param unknown=x",
                           }))
        << "chain order of devices, parameters in the device's order, an unknown name changes nothing";

    // The flag is set but the class stays the same, so the host keeps the plugin and resets it
    // ahead of the modulators and parameters. The frame also clears the flag; if it stayed set,
    // the next frame would take it for another announcement.
    first->classChanged = true;
    frame();
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{
                               "A 20 param brightness=1",
                               "A 10 reset",
                               "A 10 modulator lfo1",
                               "A 10 param contrast=0.5",
                               "A 10 param brightness=2",
                               "A 10 param unknown=x",
                           }))
        << "unchanged values are sent again; re-announcing the class resets the same plugin first";
    EXPECT_FALSE(first->classChanged);
}

TEST_F(PluginManagerTest, ARackChainsInnerEffectIsServedThroughTheRackChain)
{
    // Only rack 30 is placed on the track. The inner effect is reached by walking from rack 30 to
    // its chain 31 and on to device 32.
    auto rack = state.getOrCreateDevice(30);
    rack->isRack = true;
    rack->role = DeviceRole::Effect;
    state.setDeviceChains(*rack, {31});
    auto inner = videoDevice(32);
    state.setChainDevices(*state.getOrCreateChain(31), {32});
    place({30});
    frame();
    EXPECT_NE(manager.findPlugin(*inner), nullptr);
}

TEST_F(PluginManagerTest, AClassChangeDropsThePluginThenMakesTheNewOneResetNextFrame)
{
    auto device = videoDevice(10);
    place({10});
    frame();
    // Held on purpose: with this as the one reference outside the host, the count of 1 below shows
    // that the host dropped its own.
    const auto old = manager.findPlugin(*device);

    // The change takes two frames: the one that sees the flag drops the plugin and makes none, the
    // next makes one from the new class and resets it.
    device->deviceClass = "hueSaturation";
    device->classChanged = true;
    frame();
    EXPECT_EQ(manager.findPlugin(*device), nullptr) << "no plugin in the frame the new class arrived";
    EXPECT_EQ(old.use_count(), 1) << "the old plugin was released by the host";

    takeCalls();
    frame();
    const auto plugin = manager.findPlugin(*device);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(static_cast<RecordingPlugin&>(*plugin).tag, "B");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"B 10 reset"});

    // No factory is registered for hueSaturation version 3, so a fresh lookup would find nothing.
    // The plugin staying shows that a device that has one is not matched again on a new version.
    device->version = 3;
    frame();
    EXPECT_EQ(manager.findPlugin(*device), plugin) << "a version change alone keeps the plugin";
}

TEST_F(PluginManagerTest, APluginIsMadeInTheFrameTheVersionArrives)
{
    auto device = videoDevice(10);
    device->version = -1;
    place({10});
    frame();
    EXPECT_EQ(manager.findPlugin(*device), nullptr);
    device->version = 2;
    frame();
    EXPECT_NE(manager.findPlugin(*device), nullptr);
}

TEST_F(PluginManagerTest, AnInactiveDeviceKeepsItsPluginButItsNotesAndParametersWait)
{
    auto device = videoDevice(10);
    setParam(*device, "brightness", 1);
    place({10});
    frame();
    const auto plugin = manager.findPlugin(*device);
    // Due at beat 1, so the inactive frame at beat 2 is already past it, yet it stays pending. The
    // frame at beat 3 then delivers it, whereas a device without a plugin would have lost it.
    device->addNote(std::make_shared<Note>(60, 100, TransportState(1.0f, 120.0f, 0.0, true)));

    device->isActive = false;
    takeCalls();
    frame(2.0f);
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(manager.findPlugin(*device), plugin);
    EXPECT_EQ(device->pendingNotes().size(), 1u);

    device->isActive = true;
    frame(3.0f);
    ASSERT_EQ(plugin->getNotes().size(), 1u);
    EXPECT_EQ(plugin->getNotes()[0]->noteNumber, 60);
}

// Notes sent to devices nobody plays (no plugin class, another app, a plain
// Live device) are forgotten once due, whether the set changed before the
// frame or stood still (the frame then looks only at served chains and at
// devices holding notes); the ones still ahead wait.
TEST_F(PluginManagerTest, DueNotesOfDevicesWithoutAPluginAreForgotten)
{
    int64_t id = 10;
    for (const bool stoodStill : {false, true}) {
        auto unknownClass = videoDevice(id, "notRegistered", 1);
        auto otherApp = videoDevice(id + 1);
        otherApp->app = 7;
        auto plain = state.getOrCreateDevice(id + 2);
        place({id, id + 1, id + 2});
        id += 3;
        if (stoodStill)
            frame();
        for (const auto& device : {unknownClass, otherApp, plain}) {
            // The beats run 0, 1, 2, 3 and round again, so all 100 notes are due by the frame at
            // beat 3, those exactly on it included. Of the 101 notes only the one at beat 50 may
            // remain.
            for (int i = 0; i < 100; ++i)
                device->addNote(std::make_shared<Note>(60, 100, TransportState(float(i % 4), 120.0f, 0.0, true)));
            device->addNote(std::make_shared<Note>(60, 100, TransportState(50.0f, 120.0f, 0.0, true)));
        }
        frame(3.0f);
        for (const auto& device : {unknownClass, otherApp, plain}) {
            ASSERT_EQ(device->pendingNotes().size(), 1u) << device->id << (stoodStill ? ", set stood still" : "");
            EXPECT_EQ(device->pendingNotes()[0]->trigger.beat, 50.0f);
        }
    }
}

TEST_F(PluginManagerTest, EachDueNoteReachesThePluginInExactlyOneFrame)
{
    auto device = videoDevice(10);
    place({10});
    // The note number is ten times the beat, which makes 10, 20, 20 and 50. The two equal notes at
    // beat 2 must both arrive, not be merged into one.
    for (float beat : {1.0f, 2.0f, 2.0f, 5.0f})
        device->addNote(std::make_shared<Note>(int32_t(beat * 10), 100, TransportState(beat, 120.0f, 0.0, true)));

    // A note on the frame's own beat is due, so beat 2 delivers 10, 20 and 20. The empty list at
    // beat 3 shows that getNotes holds the current frame's notes and does not gather them over
    // time.
    const struct {
        float frameBeat;
        std::vector<int32_t> notes;
    } frames[] = {{0.5f, {}}, {2.0f, {10, 20, 20}}, {3.0f, {}}, {6.0f, {50}}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.frameBeat);
        frame(f.frameBeat);
        std::vector<int32_t> numbers;
        for (const auto& note : manager.findPlugin(*device)->getNotes())
            numbers.push_back(note->noteNumber);
        EXPECT_EQ(numbers, f.notes);
    }
}

TEST_F(PluginManagerTest, AnInstanceGoesWhenItsDeviceLeavesTheSet)
{
    auto staying = videoDevice(10);
    auto leaving = videoDevice(20);
    place({10, 20});
    frame();
    std::weak_ptr<Plugin> gone = manager.findPlugin(*leaving);
    ASSERT_FALSE(gone.expired());

    place({10});
    frame();
    EXPECT_FALSE(gone.expired()) << "the device is still in the cache, so its plugin stays";

    // Both owners of the device have to let go, the test's handle and the cache entry. Releasing
    // the entry directly saves waiting out its ten seconds, and the next frame drops the plugin.
    leaving.reset();
    state.deviceCache.at(20).release();
    frame();
    EXPECT_TRUE(gone.expired());
    EXPECT_NE(manager.findPlugin(*staying), nullptr);
}

TEST_F(PluginManagerTest, ResetAllGoesInDeviceIdOrderAndClearKeepsTheRegistry)
{
    auto high = videoDevice(20);
    auto low = videoDevice(10);
    place({20, 10});
    frame();
    takeCalls();
    manager.resetAll();
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"A 10 reset", "A 20 reset"}));

    // Drops the instances only. The device is still placed and its class still registered, so the
    // next frame makes it a new plugin.
    manager.clear();
    EXPECT_EQ(manager.findPlugin(*low), nullptr);
    frame();
    EXPECT_NE(manager.findPlugin(*low), nullptr) << "the registry survives clear";
}

TEST_F(PluginManagerTest, TapKeysInUseAreThoseSomePluginHolds)
{
    auto device = videoDevice(10);
    place({10});
    frame();
    const uint64_t key = tapKey(5, "Post FX");
    EXPECT_FALSE(manager.isTapKeyUsed(key));

    const auto plugin = manager.findPlugin(*device);
    // The host answers from the keys its plugins hold at the moment of asking, with no frame in
    // between. Both bindings name the input "mask", so the second takes the place of the first.
    plugin->setSidechain(key, "mask");
    EXPECT_TRUE(manager.isTapKeyUsed(key));
    plugin->setSidechain(tapKey(6, "Post FX"), "mask");
    EXPECT_FALSE(manager.isTapKeyUsed(key)) << "rebinding an input replaces its key";
    EXPECT_TRUE(manager.isTapKeyUsed(tapKey(6, "Post FX")));
}

TEST_F(PluginManagerTest, AFactoryThatThrowsLeavesTheDeviceWithoutAPlugin)
{
    // The return type is spelled out because a body that only throws would otherwise deduce void.
    // Both failing devices stand ahead of device 30 in the chain, so its plugin shows that the
    // frame carried on.
    manager.registerFactory("broken", 1, []() -> std::shared_ptr<Plugin> { throw std::runtime_error("no shader"); });
    manager.registerFactory("empty", 1, [] { return std::shared_ptr<Plugin>(); });
    auto broken = videoDevice(10, "broken", 1);
    auto empty = videoDevice(20, "empty", 1);
    auto fine = videoDevice(30);
    place({10, 20, 30});
    EXPECT_NO_THROW(frame());
    EXPECT_EQ(manager.findPlugin(*broken), nullptr);
    EXPECT_EQ(manager.findPlugin(*empty), nullptr);
    EXPECT_NE(manager.findPlugin(*fine), nullptr);
}

TEST(TapKey, MatchesTheSharedFormula)
{
    // A fixed result, so a change to the formula fails here; the three checks after it compare
    // tapKey only with itself and could miss such a change.
    EXPECT_EQ(tapKey(7, "Post FX"), 86275165495377ull);
    EXPECT_EQ(tapKey(1, "Post FX"), tapKey(1, juce::String("Post FX")));
    EXPECT_NE(tapKey(1, "Post FX"), tapKey(1, "Pre FX"));
    EXPECT_NE(tapKey(1, "Post FX"), tapKey(2, "Post FX"));
    // A negative id is widened with its sign: -1 + 0x9e3779b9 wraps to 0x9e3779b8.
    EXPECT_EQ(tapKey(-1, ""), 0x9e3779b8ull ^ (0x9e3779b9ull + (0x9e3779b8ull << 6) + (0x9e3779b8ull >> 2)));
}
