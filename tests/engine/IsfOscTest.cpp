// An ISF device from end to end: Live's messages put it on a track behind the
// track's instrument, naming a shader file by path; the device learns the
// shader's inputs, and the master shows the shader's picture, also after the
// file is edited on disk.
#include "renderer/Helpers.h"
#include "tests/engine/CoreTest.h"
#include "tests/isf/IsfTestSupport.h"

using core_testing::f;
using core_testing::i;
using core_testing::s;

namespace {

// Inverts the instrument's colour, scaled by "gain".
const char* const invertShader = R"isf(/*{"INPUTS": [
  {"NAME": "inputImage", "TYPE": "image"},
  {"NAME": "gain", "TYPE": "float", "DEFAULT": 1.0}]}*/
void main() { gl_FragColor = vec4((1.0 - IMG_THIS_PIXEL(inputImage).rgb) * gain, 1.0); }
)isf";

class IsfOscTest : public core_testing::CoreTest {
protected:
    static constexpr int32_t isfId = 52;
    isf_testing::ShaderFolder folder;
};

} // namespace

TEST_F(IsfOscTest, AnIsfDeviceOnATrackShowsItsShaderInTheMaster)
{
    const std::string path = folder.write("Invert.fs", invertShader);
    const vec4 drawn{0.2f, 0.6f, 0.4f, 1.0f};
    startRefresh();
    song({s("tracks"), i(2)});
    song({s("master_track"), i(1)});
    track(1, {s("volume"), f(0.85f)});
    track(2, {s("type"), i(2)});
    track(2, {s("volume"), f(0.85f)});
    track(2, {s("output_routing_type"), i(1), i(0)});
    toCore("/kestrava/chain", {f(1.0f), f(0.0f), i(2), s("devices"), i(solidId), i(isfId), i(statusId)});
    nativeDevice(solidId, {s("is_active"), i(1)});
    device(solidId, {s("class"), s("solid")});
    device(solidId, {s("version"), i(1)});
    device(solidId, {s("app"), i(0)});
    device(solidId, {s("role"), s("instrument")});
    colour(drawn);
    nativeDevice(isfId, {s("is_active"), i(1)});
    device(isfId, {s("class"), s("isf")});
    device(isfId, {s("version"), i(1)});
    device(isfId, {s("app"), i(0)});
    device(isfId, {s("role"), s("effect")});
    device(isfId, {s("params"), s("isfPath"), s(path)});
    device(isfId, {s("params"), s("gain"), f(0.5f)});
    nativeDevice(statusId, {s("role"), s("status")});
    finishRefresh();

    const vec4 inverted{0.4f, 0.2f, 0.3f, 1.0f};
    EXPECT_TRUE(framesUntil([&] { return near(viewCentre(), rgba(inverted)); })) << viewCentre();
    auto nameIs = [](const testing_support::ReceivedOsc& m) {
        return m.address == "/kestrava/response" && m.args.size() == 3 && m.args[1] == s("isf_name")
               && m.args[2] == s("Invert");
    };
    EXPECT_TRUE(deviceA.waitFor(nameIs, arrival).has_value());
    EXPECT_TRUE(deviceB.waitFor(nameIs, arrival).has_value());

    // An edit on disk shows within a second or so.
    const std::string brighter = replaceAll(invertShader, "* gain", "* gain * 2.0");
    folder.write("Invert.fs", brighter);
    EXPECT_TRUE(framesUntil([&] { return near(viewCentre(), rgba({0.8f, 0.4f, 0.6f, 1.0f})); })) << viewCentre();
}
