// The core's GL objects die with the context they were made on: whoever
// destroys the core makes that context current first, and when it cannot
// (the context is gone) they are abandoned, so that none of their names is
// deleted in whatever context is current instead.
#include "renderer/ContextLifetime.h"
#include "renderer/OpenGLTexture.h"
#include "tests/engine/CoreTest.h"
#include "tests/support/OtherGlContext.h"

#include <functional>
#include <memory>

namespace {

using core_testing::CoreTest;
using kestrava::lumaweave::OpenGLFbo;
using kestrava::lumaweave::OpenGLTexture;
using testing_support::GlNames;
using testing_support::makeTestContextCurrent;
using testing_support::OtherGlContext;

const vec4 orange{0.8f, 0.4f, 0.0f, 1.0f};

class CoreLifetimeTest : public CoreTest {
protected:
    // A core after the one before it went.
    void makeCore()
    {
        surface.clear();
        core = std::make_unique<Lumaweave>(config);
        core->setup();
        plugins().registerPlugin<core_testing::CountingSolid>("solid", 1);
    }
    // Both sides of the master's buffer.
    GlNames masterNames() const
    {
        const auto master = core->getEngine().findTrackBuffer(link().getLiveState()->masterTrack->id);
        GlNames names;
        for (const auto& side : {master->fromBuffer(), master->toBuffer()}) {
            names.framebuffers.push_back(static_cast<OpenGLFbo&>(*side).getId());
            names.textures.push_back(static_cast<OpenGLTexture&>(*side->getTexture()).getId());
        }
        return names;
    }
};

TEST_F(CoreLifetimeTest, GoesWithItsOwnContextOrTouchesNoOther)
{
    enum class Current { Own, Other, None };
    struct Case {
        const char* name;
        Current current; // when the core is destroyed
        bool ownCanBeMadeCurrent;
    };
    const Case cases[] = {
        {"its own context current", Current::Own, true},
        {"another one current, its own made current", Current::Other, true},
        {"its own gone, another one current", Current::Other, false},
        {"its own gone, none current", Current::None, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!core)
            makeCore();
        connectWithSet(orange);
        const GlNames names = masterNames();
        ASSERT_EQ(names.existing(), names.count());

        std::unique_ptr<OtherGlContext> other;
        if (c.current == Current::None) {
            platform::EglHeadlessContext released; // going, it leaves none current
        } else {
            other = std::make_unique<OtherGlContext>(names);
            ASSERT_TRUE(other->covers(names));
            if (c.current == Current::Own)
                makeTestContextCurrent();
        }

        const std::function<bool()> makeOwnCurrent = [&] {
            if (c.ownCanBeMadeCurrent)
                makeTestContextCurrent();
            return c.ownCanBeMadeCurrent;
        };
        kestrava::lumaweave::destroyWithContext(makeOwnCurrent, [&] { core.reset(); });
        EXPECT_EQ(core, nullptr);

        if (other) {
            other->makeCurrent();
            other->expectUntouched();
            other.reset();
        }
        // Deleted where they were made, or left there untouched.
        makeTestContextCurrent();
        EXPECT_EQ(names.existing(), c.ownCanBeMadeCurrent ? 0u : names.count());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

} // namespace
