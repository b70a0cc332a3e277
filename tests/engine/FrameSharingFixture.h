#pragma once
// The core in a PipeWire graph of the test's own, with what frame-sharing
// tests share: outside consumers and producers (GStreamer), the device's
// lists as Live receives them, and the fake camera back-end.
#include "media/InputResourceManager.h"
#include "media/VideoSyphonServer.h"
#include "platform/camera/CaptureBackend.h"
#include "renderer/GlState.h"
#include "tests/engine/CoreTest.h"
#include "tests/media/FakeCaptureBackend.h"
#include "tests/support/PrivatePipeWire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace frame_sharing_testing {

using namespace core_testing;
using testing_support::ChildProcess;
using testing_support::FakeCaptureBackend;

inline const bool privateGraph = (testing_support::installPrivatePipeWire(), true);

const vec4 orange{0.8f, 0.4f, 0.0f, 1.0f};
const vec4 teal{0.0f, 0.6f, 0.4f, 1.0f};

// The lower half of its picture `low`, the upper half `high`: shows whether a
// consumer gets the rows the right way up.
class TwoTone : public Instrument {
public:
    juce::String getTypeName() const override { return "TwoTone"; }
    bool setParameter(const juce::String&, const std::shared_ptr<kestrava::foundation::live::DeviceParam>&) override
    {
        return true;
    }

protected:
    void render(NoteList, const kestrava::foundation::live::TransportState&,
                std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap&) override
    {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<kestrava::lumaweave::OpenGLFbo&>(*output).getId());
        glDisable(GL_SCISSOR_TEST);
        glClearColor(teal.x, teal.y, teal.z, teal.w);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, output->getHeight() / 2, output->getWidth(), output->getHeight());
        glClearColor(orange.x, orange.y, orange.z, orange.w);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        // GL calls from outside the renderer inside a frame.
        kestrava::lumaweave::GlState::get().forget();
    }
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

class FrameSharingTest : public CoreTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(privateGraph);
        cameras = std::make_shared<FakeCaptureBackend>();
        platform::CaptureBackend::setCurrent(cameras);
        CoreTest::SetUp();
        plugins().registerPlugin<TwoTone>("twotone", 1);
        // Held as an input plugin holds it: the directory fills while it lives.
        inputs = std::make_unique<juce::SharedResourcePointer<InputResourceManager>>();
    }
    void TearDown() override
    {
        inputs.reset();
        CoreTest::TearDown();
        platform::CaptureBackend::setCurrent(nullptr);
    }

    // Frames run until the child ends; true when it ended by itself with 0.
    bool framesWhileRunning(ChildProcess& child, double timeoutSeconds = 20.0)
    {
        framesUntil([&] { return !child.running(); }, timeoutSeconds);
        return !child.running() && child.exitCode() == 0;
    }

    // `count` pictures of a node as an outside program receives them: BGRA,
    // rows from the top.
    std::vector<uint8_t> consume(const std::string& nodeName, int count)
    {
        const juce::File file = juce::File::createTempFile(".bgra");
        ChildProcess consumer({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=" + nodeName,
                               "num-buffers=" + std::to_string(count), "!", "video/x-raw,format=BGRA", "!", "filesink",
                               "location=" + file.getFullPathName().toStdString()});
        EXPECT_TRUE(framesWhileRunning(consumer)) << "the consumer did not receive " << count << " pictures";
        std::ifstream in(file.getFullPathName().toStdString(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        file.deleteFile();
        return bytes;
    }

    // Another program publishing a solid picture (0xAARRGGBB) as a stream
    // of that GStreamer format.
    static std::unique_ptr<ChildProcess> publish(const std::string& application, const std::string& server,
                                                 uint32_t argb, const std::string& format = "BGRA")
    {
        return std::make_unique<ChildProcess>(std::vector<std::string>{
            "gst-launch-1.0", "-q", "videotestsrc", "pattern=solid-color", "foreground-color=" + std::to_string(argb),
            "!", "video/x-raw,format=BGRA,width=64,height=48,framerate=30/1", "!", "videoconvert", "!",
            "video/x-raw,format=" + format, "!", "pipewiresink", "mode=provide",
            "stream-properties=p,node.description=" + server + ",application.name=" + application});
    }

    static Pairs servers() { return SyphonInputResource::availableServers(); }
    static bool lists(const Pairs& pairs, const std::string& application, const std::string& server)
    {
        return std::find(pairs.begin(), pairs.end(), std::make_pair(application, server)) != pairs.end();
    }

    // The strings of the newest "/response" of `key` to device `id`.
    std::optional<std::vector<std::string>> lastResponse(int32_t id, const std::string& key) const
    {
        std::optional<std::vector<std::string>> last;
        for (const auto& m : deviceA.received()) {
            if (m.address != "/kestrava/response" || m.args.size() < 2 || m.args[0] != i(id) || m.args[1] != s(key))
                continue;
            last.emplace();
            for (size_t n = 2; n < m.args.size(); ++n)
                last->push_back(m.args[n].s);
        }
        return last;
    }
    bool responseLists(int32_t id, const std::string& key, const std::vector<std::string>& run) const
    {
        const auto values = lastResponse(id, key);
        return values && std::search(values->begin(), values->end(), run.begin(), run.end()) != values->end();
    }

    // Device 50 of the set becomes one of another class (a new plugin).
    void turnInstrumentInto(const std::string& deviceClass) { device(solidId, {s("class"), s(deviceClass)}); }

    static std::vector<Rgba8> pixelsOf(const kestrava::lumaweave::Fbo& fbo)
    {
        return testing_support::readPixels(static_cast<const kestrava::lumaweave::OpenGLFbo&>(fbo).getId(), 0, 0,
                                           fbo.getWidth(), fbo.getHeight());
    }

    std::shared_ptr<FakeCaptureBackend> cameras;
    std::unique_ptr<juce::SharedResourcePointer<InputResourceManager>> inputs;
};

} // namespace frame_sharing_testing
