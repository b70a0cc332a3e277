#include "RendererTest.h"

#include "platform/gl/EglHeadlessContext.h"
#include "renderer/GlState.h"
#include "renderer/UploadThreads.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace kestrava::lumaweave;
using renderer_testing::LogCapture;
using renderer_testing::RendererTest;
using testing_support::Rgba8;

// `width` x `height` BGRA pixels of one blue, `stride` bytes apart, padding 0xEE.
struct Picture {
    Picture(int width, int height, int stride, uint8_t blue)
        : width(width), height(height), stride(stride), bytes(size_t(stride * height), 0xEE)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = bytes.data() + y * stride + x * 4;
                p[0] = blue, p[1] = uint8_t(x), p[2] = uint8_t(y), p[3] = 255;
            }
    }
    // Given whole, or by rows as a decoded movie picture gives them.
    PixelFrame frame(bool byRows = false) const
    {
        if (!byRows)
            return PixelFrame{bytes.data(), width, height, stride};
        return PixelFrame(width, height, [this](int32_t first, int32_t count, int32_t& rowStride) -> const void* {
            if (first < 0 || count <= 0 || first + count > height)
                return nullptr;
            rowStride = stride;
            return bytes.data() + size_t(first) * size_t(stride);
        });
    }
    std::vector<Rgba8> expected() const
    {
        std::vector<Rgba8> rgba;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                rgba.push_back(Rgba8{uint8_t(y), uint8_t(x), bytes[size_t(y * stride)], 255});
        return rgba;
    }
    int width, height, stride;
    std::vector<uint8_t> bytes;
};

// Rows that are given only once the gate opens: an upload of them holds its
// thread until then, whatever the machine's speed.
class Gate {
public:
    void open()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            opened = true;
        }
        openedNow.notify_all();
    }
    // The picture's rows, once open.
    static PixelFrame frame(std::shared_ptr<Gate> gate, std::shared_ptr<const Picture> picture)
    {
        const PixelFrame whole = picture->frame(true);
        return PixelFrame(whole.width, whole.height,
                          [gate = std::move(gate), whole](int32_t first, int32_t count, int32_t& stride) {
                              std::unique_lock<std::mutex> lock(gate->mutex);
                              gate->openedNow.wait(lock, [&] { return gate->opened; });
                              return whole.rows(first, count, stride);
                          });
    }

private:
    std::mutex mutex;
    std::condition_variable openedNow;
    bool opened = false;
};

class UploadsAhead : public RendererTest {
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        startUploads();
    }
    void startUploads()
    {
        uploader = std::static_pointer_cast<UploadThreads>(renderer->getTextureUploader());
        ASSERT_TRUE(uploader) << "a headless context can always be shared";
    }
    void TearDown() override
    {
        uploader.reset();
        RendererTest::TearDown();
    }

    // Submits the picture (kept alive by the upload) and waits for its texture.
    std::shared_ptr<Texture> uploaded(std::shared_ptr<const Picture> picture, bool byRows = false)
    {
        const PixelFrame frame = picture->frame(byRows);
        const auto pending = uploader->submit(frame, std::move(picture));
        if (!pending)
            return nullptr;
        whileUploading([&] { return pending->isFinished(); });
        return pending->take();
    }

    // Until `done`, for as long as the upload threads go on finishing
    // pictures: a loaded machine takes its time over a queue of them, but
    // threads that finish none in `stall` have stopped.
    bool whileUploading(const std::function<bool()>& done) const
    {
        constexpr auto stall = std::chrono::seconds(10);
        auto finished = uploader->counts().uploaded;
        auto moved = std::chrono::steady_clock::now();
        while (!done()) {
            const auto now = std::chrono::steady_clock::now();
            if (const auto seen = uploader->counts().uploaded; seen != finished) {
                finished = seen;
                moved = now;
            } else if (now - moved > stall) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    std::shared_ptr<UploadThreads> uploader;
};

TEST_F(UploadsAhead, FramesArriveAsFlippedRectanglesWhateverTheStride)
{
    const LogCapture log;
    struct Case {
        int width, height, stride;
        bool byRows;
    };
    // Given by rows, of a few sizes: in bands, the last one short.
    for (const Case& c : {Case{3, 2, 12, false}, Case{3, 2, 16, false}, Case{3, 2, 13, false}, Case{1, 1, 4, false},
                          Case{641, 3, 2567, false}, Case{3, 150, 16, true}, Case{5, 37, 20, true},
                          Case{1, 1, 4, true}}) {
        auto picture = std::make_shared<const Picture>(c.width, c.height, c.stride, uint8_t(c.stride));
        const std::weak_ptr<const Picture> pixels = picture;
        const auto texture = uploaded(std::move(picture), c.byRows);
        ASSERT_TRUE(texture) << c.width << "x" << c.height << " stride " << c.stride << (c.byRows ? " by rows" : "");
        EXPECT_TRUE(pixels.expired()) << "the upload lets go of the pixels once done";
        const auto& gl = static_cast<const OpenGLTexture&>(*texture);
        EXPECT_EQ(gl.getTarget(), GLuint(GL_TEXTURE_RECTANGLE));
        EXPECT_EQ(gl.getTexCoordRect(), FloatRect(0, float(c.height), float(c.width), 0));
        EXPECT_EQ(contents(texture), Picture(c.width, c.height, c.stride, uint8_t(c.stride)).expected())
            << c.width << "x" << c.height << " stride " << c.stride << (c.byRows ? " by rows" : "");
    }
    // Rows that cannot be had make no texture, here or on the frame loop; nor
    // is a texture made for them kept without storage for the next picture
    // of their size (of a size not uploaded before).
    const PixelFrame none(7, 5, [](int32_t, int32_t, int32_t&) -> const void* { return nullptr; });
    const auto failed = uploader->submit(none, nullptr);
    ASSERT_TRUE(failed);
    whileUploading([&] { return failed->isFinished(); });
    EXPECT_FALSE(failed->take());
    EXPECT_FALSE(renderer->CreateTexture(none));
    for (const bool here : {false, true}) {
        const auto next = std::make_shared<const Picture>(7, 5, 28, uint8_t(here ? 90 : 80));
        const auto texture = here ? renderer->CreateTexture(next->frame(true)) : uploaded(next, true);
        ASSERT_TRUE(texture) << (here ? "here" : "ahead");
        EXPECT_EQ(contents(texture), next->expected()) << (here ? "here" : "ahead");
    }
    uint8_t one[4] = {};
    EXPECT_FALSE(uploader->submit(PixelFrame{nullptr, 3, 2, 12}, nullptr));
    EXPECT_FALSE(uploader->submit(PixelFrame{one, 1, 1, 2}, nullptr));
    EXPECT_FALSE(uploader->submit(PixelFrame{one, 0, 1, 4}, nullptr));
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

// Frame after frame as a player shows them: textures let go of are refilled,
// never while a holder still draws them, and their number stays bounded.
TEST_F(UploadsAhead, HeldPicturesKeepTheirPixelsWhileTexturesAreReused)
{
    std::deque<std::pair<std::shared_ptr<Texture>, uint8_t>> held;
    std::set<GLuint> names;
    for (int frame = 0; frame < 60; ++frame) {
        const auto blue = uint8_t(frame * 4);
        const auto texture = uploaded(std::make_shared<const Picture>(64, 36, 256, blue));
        ASSERT_TRUE(texture) << "frame " << frame;
        names.insert(static_cast<const OpenGLTexture&>(*texture).getId());
        held.emplace_back(texture, blue);
        if (held.size() > 3)
            held.pop_front();
        for (const auto& [picture, colour] : held)
            ASSERT_EQ(contents(picture)[5].b, colour) << "frame " << frame;
        glFlush(); // a frame's end: the fences of the pictures let go of reach the GPU
    }
    EXPECT_LE(names.size(), 3 + UploadThreads::maxIdle + 1);
}

// Inside a frame a picture let go of may still be read by the frame's draws,
// which reach the GPU later: its texture is refilled only after the frame.
TEST_F(UploadsAhead, TexturesLetGoOfInAFrameAreRefilledOnlyAfterIt)
{
    const auto name = [](const std::shared_ptr<Texture>& t) { return static_cast<const OpenGLTexture&>(*t).getId(); };
    std::set<GLuint> letGo;
    {
        const GlFrame frame;
        for (int i = 0; i < 6; ++i) {
            const auto texture = uploaded(std::make_shared<const Picture>(16, 16, 64, uint8_t(i)));
            ASSERT_TRUE(texture);
            EXPECT_EQ(letGo.count(name(texture)), 0u) << "picture " << i << " refilled a texture of this frame";
            letGo.insert(name(texture));
            glFlush(); // a driver may flush mid-frame
        }
    }
    glFlush();
    bool reused = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!reused && std::chrono::steady_clock::now() < deadline) {
        const auto texture = uploaded(std::make_shared<const Picture>(16, 16, 64, 200));
        ASSERT_TRUE(texture);
        EXPECT_EQ(contents(texture)[0].b, 200);
        reused = letGo.count(name(texture)) != 0;
    }
    EXPECT_TRUE(reused) << "once the frame has closed, its textures come back";
}

// A clip whose pace wanders has some pictures uploaded ahead and the others
// by the frame loop itself: both take from one set of textures, so it holds
// as many as either way alone (the one shown, the next, and one coming back).
TEST_F(UploadsAhead, PicturesTheFrameLoopUploadsShareTexturesWithThoseUploadedAhead)
{
    std::shared_ptr<Texture> shown;
    std::set<GLuint> names;
    for (int frame = 0; frame < 24; ++frame) {
        const auto blue = uint8_t(frame * 8);
        auto picture = std::make_shared<const Picture>(64, 36, 256, blue);
        const bool ahead = frame / 3 % 2 != 0;
        {
            const GlFrame drawn;
            auto next = ahead ? uploaded(picture, true) : renderer->CreateTexture(picture->frame(true));
            ASSERT_TRUE(next) << "frame " << frame;
            names.insert(static_cast<const OpenGLTexture&>(*next).getId());
            shown = std::move(next);
        }
        glFinish();
        EXPECT_EQ(contents(shown)[5].b, blue) << "frame " << frame;
    }
    EXPECT_LE(names.size(), 3u);
}

TEST_F(UploadsAhead, PicturesLetGoOfUntakenComeBackForReuse)
{
    std::set<GLuint> names;
    for (int frame = 0; frame < 30; ++frame) {
        auto picture = std::make_shared<const Picture>(16, 16, 64, uint8_t(frame));
        const auto skipped = uploader->submit(picture->frame(), picture);
        const auto shown = uploaded(std::make_shared<const Picture>(16, 16, 64, uint8_t(frame + 100)));
        ASSERT_TRUE(shown);
        EXPECT_EQ(contents(shown)[0].b, uint8_t(frame + 100));
        names.insert(static_cast<const OpenGLTexture&>(*shown).getId());
        glFlush();
    }
    EXPECT_LE(names.size(), UploadThreads::maxIdle + 2);
}

// A take that finds its upload not started takes it back at once: the caller
// uploads the picture itself and no upload thread does, so no picture
// is uploaded twice and the frame does not wait behind other clips' uploads.
TEST_F(UploadsAhead, AnUploadNotStartedIsTakenBackWithoutWaiting)
{
    const auto atStart = uploader->counts();
    auto picture = std::make_shared<const Picture>(64, 36, 256, 3);
    // More uploads ahead than there are threads, each holding its thread
    // until the gate opens: the last is certain not to have started.
    ASSERT_LT(uploader->threadCount(), 8);
    const auto gate = std::make_shared<Gate>();
    const struct OpenAtEnd {
        ~OpenAtEnd() { gate->open(); } // held threads would keep the uploads from stopping
        std::shared_ptr<Gate> gate;
    } openAtEnd{gate};
    std::vector<std::shared_ptr<PendingTexture>> ahead; // uploaded, never taken
    for (int i = 0; i < 8; ++i)
        ahead.push_back(uploader->submit(Gate::frame(gate, picture), picture));
    const auto last = uploader->submit(picture->frame(), picture);
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->waitFinished(std::chrono::steady_clock::now())) << "a wait ends at its deadline";
    EXPECT_FALSE(last->take());
    EXPECT_EQ(uploader->counts().takenBack, atStart.takenBack + 1);
    EXPECT_EQ(uploader->counts().givenUp, atStart.givenUp);
    gate->open();
    EXPECT_TRUE(ahead.front()->waitFinished(std::chrono::steady_clock::now() + std::chrono::seconds(10)))
        << "a wait ends with its upload";
    ASSERT_TRUE(uploaded(picture)) << "the thread goes on with the others";
    // Other threads may still be finishing the earlier ones.
    whileUploading([&] {
        return std::all_of(ahead.begin(), ahead.end(), [](const auto& pending) { return pending->isFinished(); });
    });
    EXPECT_EQ(uploader->counts().uploaded - atStart.uploaded, 8u + 1u) << "the one taken back is never uploaded";
}

// Textures of a clip that stopped are deleted rather than kept for uploads
// that may never come.
TEST_F(UploadsAhead, IdleTexturesAreDeletedOnceNoUploadRefillsThem)
{
    const uint64_t before = uploader->counts().textures;
    {
        const auto first = uploaded(std::make_shared<const Picture>(64, 36, 256, 1));
        const auto second = uploaded(std::make_shared<const Picture>(64, 36, 256, 2));
        ASSERT_TRUE(first && second);
        EXPECT_EQ(uploader->counts().textures, before + 2);
    }
    glFlush();
    const auto deadline = std::chrono::steady_clock::now() + 10 * UploadThreads::idleLife;
    while (uploader->counts().textures > before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(uploader->counts().textures, before);
}

// A cache that lets go of many frames and makes as many of the same size
// again refills their storage, as far as the room it leaves allows: beyond
// the few every uploader keeps, idle storage never passes that room.
TEST_F(UploadsAhead, StorageLetGoOfIsRefilledWithinTheRoomLeft)
{
    constexpr size_t count = 3 * UploadThreads::maxIdle;
    constexpr size_t bytes = 32 * 18 * 4;
    struct Case {
        size_t room;
        uint64_t made; // by the second round of uploads
    } const cases[] = {
        {0, count - UploadThreads::maxIdle},
        {count * bytes, 0},
        {count / 2 * bytes, count / 2},
        {count / 2 * bytes + bytes - 1, count / 2},
    };
    const uint64_t before = uploader->counts().textures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        uploader->keepIdleBytes(c.room);
        std::vector<std::shared_ptr<Texture>> frames;
        for (size_t i = 0; i < count; ++i) {
            frames.push_back(uploaded(std::make_shared<const Picture>(32, 18, 128, uint8_t(i))));
            ASSERT_TRUE(frames.back());
        }
        frames.clear();
        glFinish(); // the fence made as they were let go of has signalled
        const uint64_t made = uploader->counts().made;
        for (size_t i = 0; i < count; ++i) {
            const auto again = uploaded(std::make_shared<const Picture>(32, 18, 128, uint8_t(100 + i)));
            ASSERT_TRUE(again);
            EXPECT_EQ(contents(again)[0].b, uint8_t(100 + i));
            frames.push_back(again);
        }
        EXPECT_EQ(uploader->counts().made - made, c.made);
        frames.clear();
        // No room left: all of it goes, the few within their shorter life.
        uploader->keepIdleBytes(0);
        const auto deadline = std::chrono::steady_clock::now() + 10 * UploadThreads::idleLife;
        while (uploader->counts().textures > before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(uploader->counts().textures, before);
    }
}

// The renderer stops its uploads: nothing more is handed out, what was taken
// stays drawable until let go of, and nothing outliving it touches GL wrongly.
TEST_F(UploadsAhead, StoppedUploadsHandOutNothing)
{
    const LogCapture log;
    const auto taken = uploaded(std::make_shared<const Picture>(4, 4, 16, 7));
    ASSERT_TRUE(taken);
    auto picture = std::make_shared<const Picture>(4, 4, 16, 9);
    const auto finished = uploader->submit(picture->frame(), picture);
    ASSERT_TRUE(finished);
    ASSERT_TRUE(whileUploading([&] { return finished->isFinished(); }));
    const auto never = uploader->submit(picture->frame(), picture);

    uploader->stop();
    EXPECT_FALSE(finished->take());
    EXPECT_FALSE(uploader->submit(picture->frame(), picture));
    if (never) {
        EXPECT_TRUE(never->waitFinished(std::chrono::steady_clock::now() + std::chrono::seconds(10)))
            << "no upload is left to wait for";
        EXPECT_FALSE(never->take());
    }
    EXPECT_EQ(contents(taken)[0].b, 7);
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

// Whichever context is current when uploads start, they fill textures of the
// renderer's own.
class UploadsStartedElsewhere : public UploadsAhead {
    void SetUp() override { RendererTest::SetUp(); }
};

TEST_F(UploadsStartedElsewhere, TexturesBelongToTheRenderersContext)
{
    {
        const platform::EglHeadlessContext other; // current while the uploads start
        startUploads();
    }
    testing_support::makeTestContextCurrent();
    const auto texture = uploaded(std::make_shared<const Picture>(4, 2, 16, 77));
    ASSERT_TRUE(texture);
    EXPECT_EQ(contents(texture), Picture(4, 2, 16, 77).expected());
}

TEST_F(UploadsAhead, PendingUploadsMayOutliveTheRenderer)
{
    auto picture = std::make_shared<const Picture>(8, 8, 32, 1);
    std::vector<std::shared_ptr<PendingTexture>> pending;
    for (int i = 0; i < 10; ++i)
        pending.push_back(uploader->submit(picture->frame(), picture));
    auto taken = uploaded(picture);
    renderer.reset();
    uploader.reset();
    for (const auto& p : pending)
        EXPECT_FALSE(p && p->take());
    pending.clear();
    taken.reset(); // deleted with the context still current
}

} // namespace
