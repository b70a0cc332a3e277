// The published outputs in the private PipeWire graph, without the core: the
// layers of a frame add up, the next frame starts afresh, a new size remakes
// the target, and node names stay within what PipeWire's tools accept.
#include "engine/VideoSyphonServer.h"
#include "renderer/OpenGLFbo.h"
#include "renderer/OpenGLRenderer.h"
#include "tests/support/MessageThread.h"
#include "tests/support/PrivatePipeWire.h"

#include <gtest/gtest.h>

using kestrava::lumaweave::Fbo;
using kestrava::lumaweave::OpenGLFbo;
using testing_support::Rgba8;

namespace {

// The base class's SetUp runs first and its TearDown last, so the renderer lives wholly inside
// what the base provides.
class VideoSyphonServerTest : public testing_support::GlMessageThreadTest {
protected:
    void SetUp() override
    {
        GlMessageThreadTest::SetUp();
        renderer = std::make_unique<kestrava::lumaweave::OpenGLRenderer>();
    }
    void TearDown() override
    {
        // The registry is reached through static calls and so outlasts a test: it is emptied here,
        // before the renderer goes, so that no server carries over into the next test.
        SyphonOutputRegistry::clear();
        renderer.reset();
        GlMessageThreadTest::TearDown();
    }
    // Clearing writes the colour without blending, so callers pass it already multiplied by its
    // alpha. The scissor test is off because glClear honours it and could fill only part of the
    // picture.
    std::shared_ptr<Fbo> solid(const ivec2& size, const vec4& c) const
    {
        auto fbo = renderer->CreateFbo(size);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<OpenGLFbo&>(*fbo).getId());
        glDisable(GL_SCISSOR_TEST);
        glClearColor(c.x, c.y, c.z, c.w);
        glClear(GL_COLOR_BUFFER_BIT);
        return fbo;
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
    // Index 4 is published as "Layer 5", counted from 1. Red goes in whole and blue at half: 0.5
    // reads as 128, 0.8 * 0.5 as 102, and the alphas 0.5 + 0.5 as 255. Blue blended over red would
    // have left only 64 of the red.
    SyphonOutputRegistry::addToLayer(4, red, 1.0f);
    SyphonOutputRegistry::addToLayer(4, blue, 0.5f);
    const auto layer = SyphonOutputRegistry::findServer("Layer 5");
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->getNodeName().empty());
    EXPECT_TRUE(testing_support::near(pixel(layer->getTarget(), 3, 3), Rgba8{128, 0, 102, 255}, 1))
        << pixel(layer->getTarget(), 3, 3);

    SyphonOutputRegistry::publishAll();
    SyphonOutputRegistry::addToLayer(4, blue, 1.0f);
    EXPECT_EQ(pixel(layer->getTarget(), 3, 3), (Rgba8{0, 0, 204, 255}));

    // Published again without a layer, the picture stays.
    SyphonOutputRegistry::publishAll();
    // The first call ends the frame that held blue; only this second one has had nothing added
    // before it.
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
    // This corner lies outside the old 16x8 target, so green here shows that the new one is filled
    // to its edge.
    EXPECT_EQ(pixel(master->getTarget(), 31, 31), (Rgba8{0, 255, 0, 255}));
}

TEST(VideoSyphonServerNames, NodeNamesKeepOnlyWhatPipeWireToolsTakeAsIs)
{
    struct Case {
        const char* name;
        const char* node;
    };
    // Dots and hyphens stay, while other characters become one underscore per byte: the two UTF-8
    // bytes of the accented letter give two.
    for (const Case& c : {Case{"Master", "Master"}, Case{"Return A", "Return_A"}, Case{"Layer 16", "Layer_16"},
                          Case{"a/../b;rm -rf\n", "a_.._b_rm_-rf_"}, Case{"Caf\xc3\xa9", "Caf__"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VideoSyphonServer::sanitisedNodeName(c.name), c.node);
    }
    EXPECT_EQ(VideoSyphonServer::sanitisedNodeName(std::string(500, 'x')).size(), 64u);
}
