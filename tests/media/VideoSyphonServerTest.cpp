// The published outputs in the private PipeWire graph, without the core: the
// layers of a frame add up, the next frame starts afresh, a new size remakes
// the target, and node names stay within what PipeWire's tools accept.
#include "media/VideoSyphonServer.h"
#include "renderer/OpenGLFbo.h"
#include "renderer/OpenGLRenderer.h"
#include "platform/pipewire/PipeWireDirectory.h"
#include "tests/support/MessageThread.h"
#include "tests/support/PipeWireNodes.h"
#include "tests/support/PrivatePipeWire.h"

#include <gtest/gtest.h>

using kestrava::lumaweave::Fbo;
using kestrava::lumaweave::OpenGLFbo;
using testing_support::PipeWireNodes;
using testing_support::Rgba8;

namespace {

const bool privateGraph = (testing_support::installPrivatePipeWire(), true);

class VideoSyphonServerTest : public testing_support::GlMessageThreadTest {
protected:
    void SetUp() override
    {
        GlMessageThreadTest::SetUp();
        renderer = std::make_unique<kestrava::lumaweave::OpenGLRenderer>();
    }
    void TearDown() override
    {
        SyphonOutputRegistry::clear();
        renderer.reset();
        GlMessageThreadTest::TearDown();
    }
    std::shared_ptr<Fbo> solid(const ivec2& size, const vec4& c) const
    {
        auto fbo = renderer->CreateFbo(size);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<OpenGLFbo&>(*fbo).getId());
        glDisable(GL_SCISSOR_TEST);
        glClearColor(c.x, c.y, c.z, c.w);
        glClear(GL_COLOR_BUFFER_BIT);
        return fbo;
    }
    // Frames of the output until its node is in the graph; its node name.
    std::string publishUntilNamed(const std::string& name)
    {
        std::string nodeName;
        runUntil([&] {
            SyphonOutputRegistry::addToServer(name, solid({16, 8}, {1, 0, 0, 1}), 1.0f);
            SyphonOutputRegistry::publishAll();
            nodeName = SyphonOutputRegistry::findServer(name)->getNodeName();
            return !nodeName.empty();
        }, 10.0);
        return nodeName;
    }
    static Rgba8 pixel(const std::shared_ptr<Fbo>& fbo, int x, int y)
    {
        return testing_support::readPixel(static_cast<OpenGLFbo&>(*fbo).getId(), x, y);
    }

    std::unique_ptr<kestrava::lumaweave::OpenGLRenderer> renderer;
};

} // namespace

TEST_F(VideoSyphonServerTest, LayersOfAFrameAddUpAndTheNextFrameStartsAfresh)
{
    const auto red = solid({16, 8}, {0.5f, 0.0f, 0.0f, 0.5f});
    const auto blue = solid({16, 8}, {0.0f, 0.0f, 0.8f, 1.0f});
    SyphonOutputRegistry::addToLayer(4, red, 1.0f);
    SyphonOutputRegistry::addToLayer(4, blue, 0.5f);
    const auto layer = SyphonOutputRegistry::findServer("Layer 5");
    ASSERT_TRUE(layer);
    EXPECT_TRUE(testing_support::near(pixel(layer->getTarget(), 3, 3), Rgba8{128, 0, 102, 255}, 1))
        << pixel(layer->getTarget(), 3, 3);

    SyphonOutputRegistry::publishAll();
    SyphonOutputRegistry::addToLayer(4, blue, 1.0f);
    EXPECT_EQ(pixel(layer->getTarget(), 3, 3), (Rgba8{0, 0, 204, 255}));

    // Published again without a layer, the picture stays.
    SyphonOutputRegistry::publishAll();
    SyphonOutputRegistry::publishAll();
    EXPECT_EQ(pixel(layer->getTarget(), 3, 3), (Rgba8{0, 0, 204, 255}));
    EXPECT_EQ(SyphonOutputRegistry::findServer("Layer 4"), nullptr);
}

TEST_F(VideoSyphonServerTest, ANewPictureSizeRemakesTheTarget)
{
    SyphonOutputRegistry::addToMaster(solid({16, 8}, {1, 0, 0, 1}), 1.0f);
    SyphonOutputRegistry::publishAll();
    SyphonOutputRegistry::addToMaster(solid({32, 32}, {0, 1, 0, 1}), 1.0f);
    const auto master = SyphonOutputRegistry::findServer("Master");
    EXPECT_EQ(master->getTarget()->getSize(), (ivec2{32, 32}));
    EXPECT_EQ(pixel(master->getTarget(), 31, 31), (Rgba8{0, 255, 0, 255}));
}

TEST(VideoSyphonServerNames, NodeNamesKeepOnlyWhatPipeWireToolsTakeAsIs)
{
    struct Case {
        const char* name;
        const char* node;
    };
    for (const Case& c : {Case{"Master", "master"}, Case{"Return A", "return-a"}, Case{"Layer 16", "layer-16"},
                          Case{"a/../b;rm -rf\n", "a_.._b_rm--rf_"}, Case{"Caf\xc3\xa9", "caf__"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VideoSyphonServer::sanitisedNodeName(c.name), c.node);
    }
    EXPECT_EQ(VideoSyphonServer::sanitisedNodeName(std::string(500, 'x')).size(), 64u);
}

// Scripts and other programs remember a source by its node name: the same at
// every launch, suffixed only while another running instance holds it, and
// offered where Linux video programs look for cameras (the camera portal's
// rule: media.class "Video/Source" and media.role "Camera").
TEST_F(VideoSyphonServerTest, NodeNamesStayFromLaunchToLaunchAndYieldToAnotherInstance)
{
    PipeWireNodes graph;
    ASSERT_TRUE(graph.connected());
    using Nodes = std::map<std::string, std::map<std::string, std::string>>;
    const auto cameras = [&] {
        Nodes byName;
        for (auto& node : graph.listNodes())
            if (node["media.class"] == "Video/Source" && node["media.role"] == "Camera")
                byName[node["node.name"]] = node;
        return byName;
    };
    const auto camerasUntil = [&](const std::function<bool(const Nodes&)>& condition) {
        return runUntil([&] { return condition(cameras()); }, 10.0);
    };
    const auto listed = [](const std::string& nodeName) {
        const auto nodes = platform::PipeWireDirectory::open(frameSharingSession())->nodes();
        return std::any_of(nodes.begin(), nodes.end(), [&](const auto& n) { return n.nodeName == nodeName; });
    };

    EXPECT_EQ(publishUntilNamed("Master"), "lumaweave.master");
    EXPECT_EQ(publishUntilNamed("Return A"), "lumaweave.return-a");
    SyphonOutputRegistry::addToLayer(4, solid({16, 8}, {1, 0, 0, 1}), 1.0f);
    EXPECT_EQ(publishUntilNamed("Layer 5"), "lumaweave.layer-5");
    ASSERT_TRUE(camerasUntil([](const Nodes& found) { return found.count("lumaweave.layer-5") != 0; }));
    EXPECT_EQ(cameras()["lumaweave.master"]["node.description"], "Master");
    // The generated id stays a property of the node.
    ASSERT_TRUE(runUntil([&] { return listed("lumaweave.master"); }, 10.0));
    for (const auto& node : platform::PipeWireDirectory::open(frameSharingSession())->nodes()) {
        if (node.nodeName == "lumaweave.master") {
            EXPECT_EQ(node.serverId.size(), 36u);
        }
    }

    // The next launch: the same names.
    SyphonOutputRegistry::clear();
    ASSERT_TRUE(camerasUntil([](const Nodes& found) { return found.count("lumaweave.master") == 0; }));
    EXPECT_EQ(publishUntilNamed("Master"), "lumaweave.master");

    // Another instance already holds "Master": this one takes the next name,
    // and both stay offered.
    SyphonOutputRegistry::clear();
    ASSERT_TRUE(camerasUntil([](const Nodes& found) { return found.count("lumaweave.master") == 0; }));
    graph.add({{"node.name", "lumaweave.master"}, {"node.description", "Master"}, {"media.role", "Camera"}});
    ASSERT_TRUE(runUntil([&] { return listed("lumaweave.master"); }, 10.0));
    EXPECT_EQ(publishUntilNamed("Master"), "lumaweave.master-2");
    EXPECT_TRUE(camerasUntil([](const Nodes& found) { return found.count("lumaweave.master-2") != 0; }));
}
