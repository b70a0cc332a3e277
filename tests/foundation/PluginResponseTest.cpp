// A plugin's replies to its device reach both device ports at once, over UDP,
// as addressRoot + "/response" with the device id, the key and the value(s);
// with no engine a reply is dropped without harm. The plugin host's frame
// tells Properties devices the same way which of them is in use.
#include "foundation/Plugin.h"
#include "tests/foundation/LinkTestSupport.h"

using namespace linktest;
using kestrava::foundation::Plugin;
using kestrava::foundation::live::DeviceRole;

namespace {

class QuietPlugin : public Plugin {
public:
    juce::String getTypeName() const override { return "QuietPlugin"; }
    bool setParameter(const juce::String&, const std::shared_ptr<kestrava::foundation::live::DeviceParam>&) override
    {
        return false;
    }
};

class PluginResponseTest : public LinkTest {};

} // namespace

TEST_F(PluginResponseTest, RepliesGoToBothDevicePortsUnthrottled)
{
    QuietPlugin plugin;
    plugin.id = 42;
    plugin.sendResponse("frames", 12.5f);
    plugin.sendResponse("frames", 13.0f); // a throttle would hold this one back
    plugin.sendResponse("state", std::string("loading"));
    plugin.sendResponse("syphonServers", {juce::OSCArgument(juce::String("App")), juce::OSCArgument(3)});

    const std::vector<std::vector<OscArg>> expected = {
        {i(42), s("frames"), f(12.5f)},
        {i(42), s("frames"), f(13.0f)},
        {i(42), s("state"), s("loading")},
        {i(42), s("syphonServers"), s("App"), i(3)},
    };
    for (OscTestPeer* peer : {&deviceA, &deviceB}) {
        auto isResponse = [](const testing_support::ReceivedOsc& m) { return m.address == "/kestrava/response"; };
        ASSERT_TRUE(peer->waitForCount(isResponse, expected.size(), 3.0));
        std::vector<std::vector<OscArg>> got;
        for (const auto& m : peer->messages())
            if (m.address == "/kestrava/response")
                got.push_back(m.args);
        EXPECT_EQ(got, expected);
    }
}

TEST(PluginResponse, WithoutAnEngineAReplyIsDropped)
{
    QuietPlugin plugin;
    EXPECT_NO_THROW(plugin.sendResponse("state", 1.0f));
}

// The chain only reports; the engine's link sends, at once for a change after
// the throttle's interval, in chain order.
TEST_F(PluginResponseTest, PropertiesDevicesHearWhichOfThemIsUsed)
{
    auto& set = *state();
    set.setTracks({1});
    set.setChainDevices(*set.getOrCreateTrack(1)->deviceChain, {10, 11});
    for (const int64_t id : {10, 11}) {
        auto properties = set.getOrCreateDevice(id);
        properties->role = DeviceRole::Properties;
        properties->isActive = true;
    }
    const kestrava::foundation::live::TransportState transport(4, 120, 0, true);
    engine->plugins().update(transport, set);
    engine->plugins().update(transport, set); // nothing changed: nothing sent
    now += 1.0;
    set.getOrCreateDevice(10)->isActive = false;
    engine->plugins().update(transport, set);

    const std::vector<std::vector<OscArg>> expected = {
        {i(10), s("used"), i(1)},
        {i(11), s("used"), i(0)},
        {i(10), s("used"), i(0)},
        {i(11), s("used"), i(1)},
    };
    sentSoFarHasArrived(); // and nothing after them
    for (OscTestPeer* peer : {&deviceA, &deviceB}) {
        std::vector<std::vector<OscArg>> got;
        for (const auto& m : peer->messages())
            if (m.address == "/kestrava/response")
                got.push_back(m.args);
        EXPECT_EQ(got, expected);
    }
}
