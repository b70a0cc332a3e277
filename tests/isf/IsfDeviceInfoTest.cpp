// What an ISF device learns over UDP after each compile: the shader's name,
// kind, input count, one description list per input (all but inputImage),
// "done" and the credit, on both device ports.
#include "foundation/LiveEngineBase.h"
#include "tests/isf/IsfPluginTest.h"
#include "tests/support/OscTestPeer.h"

using testing_support::OscArg;
using testing_support::OscTestPeer;

namespace {

// These three keep the OSC type visible in the expected lists, where it matters: the id goes out
// as an int32, but the input count as a float, 8.0 and not 8.
OscArg i(int32_t v) { return OscArg::int32(v); }
OscArg f(float v) { return OscArg::float32(v); }
OscArg s(std::string v) { return OscArg::string(std::move(v)); }

// Runs an engine whose surface and device ports are the test's own peers, so what the plugin sends
// on a compile arrives here as real datagrams.
class IsfDeviceInfoTest : public isf_testing::IsfPluginTest {
protected:
    void SetUp() override
    {
        IsfPluginTest::SetUp();
        {
            // The inner block closes the probe before the engine is created; otherwise its port
            // would still be taken.
            OscTestPeer probe; // a free base, so parallel test processes differ
            config.receivePortBase = probe.port();
        }
        // The peers are bound when the fixture is built, so their ports are known here. They have
        // to be in the config before the engine receives it on construction.
        config.surfacePort = surface.port();
        config.devicePortA = deviceA.port();
        config.devicePortB = deviceB.port();
        engine = std::make_unique<kestrava::foundation::LiveEngineBase>(config, std::vector<int32_t>{0, 1});
        // Comes back as the first argument of every expected reply.
        plugin->id = 77;
    }
    void TearDown() override
    {
        // The engine goes before the base class takes down the rest.
        engine.reset();
        IsfPluginTest::TearDown();
    }

    // The replies of one compile, as both device ports received them.
    void expectReplies(const std::vector<std::vector<OscArg>>& expected)
    {
        // Each port must receive the full list on its own. Waiting ends once enough responses are
        // there; the comparison after it also catches a wrong order or surplus messages.
        for (OscTestPeer* peer : {&deviceA, &deviceB}) {
            auto isResponse = [](const testing_support::ReceivedOsc& m) { return m.address == "/kestrava/response"; };
            ASSERT_TRUE(peer->waitForCount(isResponse, expected.size(), 3.0));
            std::vector<std::vector<OscArg>> got;
            for (const auto& m : peer->messages())
                if (m.address == "/kestrava/response")
                    got.push_back(m.args);
            EXPECT_EQ(got, expected);
            // Emptied so that the next compile is counted from zero; otherwise old replies would
            // satisfy the wait at once.
            peer->clear();
        }
    }

    // Declared before the engine and therefore destroyed after it.
    OscTestPeer surface, deviceA, deviceB;
    kestrava::foundation::LinkConfig config;
    std::unique_ptr<kestrava::foundation::LiveEngineBase> engine;
};

} // namespace

TEST_F(IsfDeviceInfoTest, EachCompileDescribesTheShadersInputs)
{
    folder.write("Every Input.fs", R"isf(/*{
      "CREDIT": "by the test suite",
      "INPUTS": [
        {"NAME": "inputImage", "TYPE": "image"},
        {"NAME": "amount", "LABEL": "Amount", "TYPE": "float", "MIN": -1, "MAX": 2, "DEFAULT": 0.5},
        {"NAME": "flag", "TYPE": "bool", "DEFAULT": true},
        {"NAME": "mode", "LABEL": "Mode", "TYPE": "long", "VALUES": [0, 1, 4], "LABELS": ["Off", "Half", "Full"], "DEFAULT": 1},
        {"NAME": "tint", "TYPE": "color", "DEFAULT": [1, 0.5, 0.25, 1]},
        {"NAME": "spot", "TYPE": "point2D", "MAX": [2, 3]},
        {"NAME": "kick", "TYPE": "event"},
        {"NAME": "other", "TYPE": "image"}
      ]
    }*/
    void main() { gl_FragColor = IMG_THIS_PIXEL(inputImage); }
    )isf");
    ASSERT_TRUE(load("Every Input.fs"));
    const int32_t id = 77;
    // The count is 8 because inputImage is included, yet just seven descriptions follow. An input
    // without LABEL repeats its name, as in "flag", "flag". For "mode", the 0 and 3 follow its
    // three labels and not its largest value, 4; the default 1 comes next. Colours and points list
    // minimum, maximum and default in turn, so "spot" sends 0 0, 2 3, 0 0.
    expectReplies({
        {i(id), s("isf_name"), s("Every Input")},
        {i(id), s("isf_filtertype"), s("filter")},
        {i(id), s("isf_inputs"), f(8.0f)},
        {i(id), s("isf_input"), s("float"), s("amount"), s("Amount"), f(-1), f(2), f(0.5f)},
        {i(id), s("isf_input"), s("bool"), s("flag"), s("flag"), i(1)},
        {i(id), s("isf_input"), s("long"), s("mode"), s("Mode"), i(0), i(3), i(1), s("labels"), s("Off"), s("Half"),
         s("Full"), s("values"), i(0), i(1), i(4)},
        {i(id), s("isf_input"), s("color"), s("tint"), s("tint"), f(0), f(0), f(0), f(0), f(1), f(1), f(1), f(1), f(1),
         f(0.5f), f(0.25f), f(1)},
        {i(id), s("isf_input"), s("point2D"), s("spot"), s("spot"), f(0), f(0), f(2), f(3), f(0), f(0)},
        {i(id), s("isf_input"), s("event"), s("kick"), s("kick")},
        {i(id), s("isf_input"), s("image"), s("other"), s("other")},
        {i(id), s("isf_input"), s("done")},
        {i(id), s("isf_credit"), s("by the test suite")},
    });

    // Another shader: the device learns it anew; inputImage alone is counted, not described.
    folder.write("Plain.fs", "/*{\"DESCRIPTION\": \"plain\", \"INPUTS\": [{\"NAME\": \"inputImage\", \"TYPE\": \"image\"}]}*/\n"
                             "void main() { gl_FragColor = IMG_THIS_PIXEL(inputImage); }\n");
    held = {{"isfName", {"Plain"}}};
    frame();
    const auto plain = IsfResourceCache::get(folder.path("Plain"));
    ASSERT_NE(plain, nullptr);
    // Any reload time above 0.0 will do, so this waits for the first compile.
    ASSERT_TRUE(reloadedAfter(*plain, 0.0));
    expectReplies({
        {i(id), s("isf_name"), s("Plain")},
        {i(id), s("isf_filtertype"), s("filter")},
        {i(id), s("isf_inputs"), f(1.0f)},
        {i(id), s("isf_input"), s("done")},
        {i(id), s("isf_credit"), s("plain")},
    });

    // An edit of the file sends it all again.
    const double time = plain->getReloadTime();
    // The previous reload time is taken before this write, so the wait below cannot be satisfied
    // by the compile that has already happened.
    folder.write("Plain.fs", "/*{\"INPUTS\": []}*/\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    ASSERT_TRUE(reloadedAfter(*plain, time));
    // With no inputs the shader turns from filter to generator. The credit is sent even though it
    // is empty.
    expectReplies({
        {i(id), s("isf_name"), s("Plain")},
        {i(id), s("isf_filtertype"), s("generator")},
        {i(id), s("isf_inputs"), f(0.0f)},
        {i(id), s("isf_input"), s("done")},
        {i(id), s("isf_credit"), s("")},
    });
}
