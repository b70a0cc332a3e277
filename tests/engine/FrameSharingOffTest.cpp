// Without a running PipeWire the program runs on: one console warning, no
// outputs, no inputs, and the picture is drawn as before.
#include "media/VideoSyphonServer.h"
#include "tests/engine/CoreTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace core_testing;

namespace {

class FrameSharingOffTest : public CoreTest {
protected:
    void SetUp() override
    {
        // A runtime folder where no PipeWire listens.
        static const std::string empty = juce::File::createTempFile("").getFullPathName().toStdString();
        // createTempFile only picks an unused name, so the folder itself has to be made here.
        juce::File(empty).createDirectory();
        setenv("XDG_RUNTIME_DIR", empty.c_str(), 1);
        // PipeWire's client library looks at these two before XDG_RUNTIME_DIR or the default
        // socket name, so a value inherited from the shell could still lead to a running daemon.
        unsetenv("PIPEWIRE_RUNTIME_DIR");
        unsetenv("PIPEWIRE_REMOTE");
        // Comes last so that whatever the base set-up starts already sees the changed environment.
        CoreTest::SetUp();
    }
};

const std::string warning = "PipeWire is not running: frames are not shared with other programs";

} // namespace

TEST_F(FrameSharingOffTest, TheProgramRunsOnWithOneWarningAndNoSharing)
{
    const vec4 orange{0.8f, 0.4f, 0.0f, 1.0f};
    connectWithSet(orange);
    core->masterSyphonOutputEnabled = true;
    core->returnTracksSyphonOutEnabled = true;
    device(solidId, {s("class"), s("externalIn")});
    // A response carries the device id, the key and then the names, so exactly two arguments mean
    // an empty server list.
    ASSERT_TRUE(framesUntil([&] {
        return deviceA.waitFor([](const ReceivedOsc& r) { return r.args.size() == 2 && r.args[1] == s("syphonServers"); },
                               0.0)
            .has_value();
    }));
    device(solidId, {s("params"), s("input"), i(1)});
    device(solidId, {s("params"), s("syphonServer"), s("Painter"), s("Canvas")});
    framesFor(2.5); // past the outputs' retry interval

    // Two outputs and an input want PipeWire and the wait spans a retry, yet the line may appear
    // only once.
    EXPECT_EQ(std::count(console.begin(), console.end(), warning), 1);
    EXPECT_NE(std::find(console.begin(), console.end(), "Could not open Syphon Server \"Painter - Canvas\""),
              console.end());
    // The output is still registered by name, but has neither a node to connect to nor a picture
    // buffer.
    const auto master = SyphonOutputRegistry::findServer("Master");
    ASSERT_TRUE(master);
    EXPECT_EQ(master->getNodeName(), "");
    EXPECT_FALSE(master->getTarget());
}
