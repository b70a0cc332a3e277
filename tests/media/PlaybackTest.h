#pragma once
// Clip playback tests: a renderer on the headless context, the generated test
// movies, a clock the test moves by hand, and the frame index a picture shows
// (each test movie frame has its own colour).
#include "foundation/live/Track.h"
#include "media/AssetCache.h"
#include "renderer/Processors.h"
#include "tests/media/ConsoleRecorder.h"
#include "tests/platform/TestMovies.h"
#include "tests/renderer/RendererTest.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>

namespace playback_testing {

using kestrava::foundation::live::Clip;
using kestrava::foundation::live::ClipPlayingMode;
using kestrava::foundation::live::Track;
using kestrava::foundation::live::TransportState;
using kestrava::foundation::live::WarpMarkers;

// A 64 x 48 movie of `frames` frames, made once per recipe in `movies`.
inline std::string testMovie(testing_support::TestMovies& movies, testing_support::MovieCodec codec, int frames = 40,
                             int fps = 10)
{
    testing_support::MovieRecipe recipe;
    recipe.codec = codec;
    recipe.frames = frames;
    recipe.fps = fps;
    recipe.name = "m" + std::to_string(int(codec)) + "_" + std::to_string(frames) + "_" + std::to_string(fps) +
                  (codec == testing_support::MovieCodec::H264 ? ".mp4" : ".mov");
    const std::string path = movies.path(recipe.name);
    if (!std::ifstream(path).good())
        movies.movie(recipe);
    return path;
}

class PlaybackTest : public renderer_testing::RendererTest {
protected:
    static void SetUpTestSuite()
    {
        RendererTest::SetUpTestSuite();
        movies = new testing_support::TestMovies;
    }
    static void TearDownTestSuite()
    {
        delete movies;
        movies = nullptr;
    }
    void SetUp() override
    {
        RendererTest::SetUp();
        console = std::make_unique<testing_support::ConsoleRecorder>();
        blender = std::make_unique<kestrava::lumaweave::BlendProcessor>();
        target = renderer->CreateFbo({64, 48});
    }
    void TearDown() override
    {
        blender.reset();
        target.reset();
        assetCache.clear();
        RendererTest::TearDown();
    }

    static std::string movie(testing_support::MovieCodec codec, int frames = 40, int fps = 10)
    {
        return testMovie(*movies, codec, frames, fps);
    }

    // The test movie frame a picture shows (-1 for none), from its centre.
    int frameShown(const std::shared_ptr<kestrava::lumaweave::Texture>& texture, int frames = 200)
    {
        if (!texture)
            return -1;
        blender->copy(target, texture, {64.0f, 48.0f}, true, 1.0f);
        const testing_support::Rgba8 p = pixel(target, 32, 24);
        return testing_support::nearestFrame(p.r, p.g, p.b, frames);
    }

    // Runs the message loop (console deliveries) until `done`.
    static bool waitFor(const std::function<bool()>& done,
                        double seconds = testing_support::ConsoleRecorder::stepSeconds)
    {
        return testing_support::ConsoleRecorder::waitFor(done, seconds);
    }
    // Runs the message loop until `done`, for as long as `progress` changes.
    static bool waitWhileProgressing(const std::function<bool()>& done,
                                     const std::function<std::vector<int64_t>()>& progress)
    {
        return testing_support::ConsoleRecorder::waitWhileProgressing(done, progress);
    }

    static std::shared_ptr<Clip> clip(int64_t id, const std::string& path)
    {
        auto c = std::make_shared<Clip>(id);
        c->filePath = path;
        return c;
    }
    // An audio track whose slots hold `clips` in order.
    static std::shared_ptr<Track> track(const std::vector<std::shared_ptr<Clip>>& clips)
    {
        auto t = std::make_shared<Track>(1);
        t->type = kestrava::foundation::live::TrackType::Audio;
        for (size_t i = 0; i < clips.size(); ++i) {
            auto slot = std::make_shared<kestrava::foundation::live::ClipSlot>(int64_t(100 + i));
            slot->clip = clips[i];
            t->clipSlots.push_back(slot);
        }
        return t;
    }

    // The hand-moved clock of the players, in seconds.
    std::shared_ptr<std::atomic<double>> now = std::make_shared<std::atomic<double>>(1000.0);
    std::function<double()> clock()
    {
        return [n = now] { return n->load(); };
    }

    static inline testing_support::TestMovies* movies = nullptr;
    std::unique_ptr<testing_support::ConsoleRecorder> console;
    std::unique_ptr<kestrava::lumaweave::BlendProcessor> blender;
    std::shared_ptr<kestrava::lumaweave::Fbo> target;
};

} // namespace playback_testing
