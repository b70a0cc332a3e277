// ISF resources: shared through the cache, loaded off the message thread at
// the first sweep, reloaded on every change of either file, and refusing what
// is not a readable text file with the reason on the console.
#include "isf/IsfResource.h"
#include "tests/isf/IsfTestSupport.h"

#include <chrono>
#include <sys/stat.h>

namespace fs = std::filesystem;
using isf_testing::ShaderFolder;

namespace {

const char* const goodShader = "/*{\"INPUTS\": []}*/\nvoid main() { gl_FragColor = vec4(1.0); }\n";

class IsfResourceTest : public isf_testing::IsfTest {
protected:
    bool reloadsAfter(const IsfResource& resource, double time, double timeoutSeconds = 6.0)
    {
        return runUntil([&] { return resource.getReloadTime() != time; }, timeoutSeconds);
    }

    ShaderFolder folder;
};

} // namespace

TEST_F(IsfResourceTest, AMissingFragmentFileGivesNoResource)
{
    folder.write("vertexOnly.vs", "void main() { isf_vertShaderInit(); }");
    EXPECT_EQ(IsfResourceCache::get(folder.path("vertexOnly")), nullptr);
    EXPECT_TRUE(consoleSays("Failed to create the ISF Resource: Fragment Shader Path: " + folder.path("vertexOnly.fs")
                            + " does not exist"));
}

TEST_F(IsfResourceTest, OneResourcePerBasePathWhileItIsHeld)
{
    folder.write("shared.fs", goodShader);
    auto first = IsfResourceCache::get(folder.path("shared"));
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isLoaded());
    EXPECT_EQ(first->getMetaData(), nullptr);
    EXPECT_EQ(IsfResourceCache::get(folder.path("shared")), first);
    ASSERT_TRUE(reloadsAfter(*first, 0.0));
    EXPECT_TRUE(first->isLoaded());
    ASSERT_NE(first->getMetaData(), nullptr);
    EXPECT_TRUE(consoleSays("Successfully compiled shader shared.fs (" + folder.path("shared.fs") + ")"));

    const IsfResource* old = first.get();
    first.reset();
    auto fresh = IsfResourceCache::get(folder.path("shared"));
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->isLoaded()) << (fresh.get() == old ? "the same object came back" : "loaded at once");
    EXPECT_TRUE(reloadsAfter(*fresh, 0.0));
}

TEST_F(IsfResourceTest, EitherFileChangingReloadsAndAVertexFileIsPickedUp)
{
    const std::string fragment = folder.write("pair.fs", goodShader);
    folder.write("pair.vs", "void main() { isf_vertShaderInit(); }  // first vertex\n");
    auto resource = IsfResourceCache::get(folder.path("pair"));
    ASSERT_NE(resource, nullptr);
    ASSERT_TRUE(reloadsAfter(*resource, 0.0));
    EXPECT_NE(resource->getShaderText().find("// first vertex"), std::string::npos);

    double time = resource->getReloadTime();
    folder.write("pair.vs", "void main() { isf_vertShaderInit(); }  // second vertex\n");
    ASSERT_TRUE(reloadsAfter(*resource, time));
    EXPECT_NE(resource->getShaderText().find("// second vertex"), std::string::npos);

    // Without its vertex file the next fragment change loads the default vertex text.
    fs::remove(folder.path("pair.vs"));
    EXPECT_TRUE(consoleSays("Path " + folder.path("pair.vs") + " disappeared..."));
    time = resource->getReloadTime();
    folder.write("pair.fs", std::string(goodShader) + "// edited\n");
    ASSERT_TRUE(reloadsAfter(*resource, time));
    EXPECT_NE(resource->getShaderText().find("void main() {\n  isf_vertShaderInit();\n}"), std::string::npos);
    (void)fragment;
}

// A vertex file written after the first load is watched from the next change
// of the fragment file; the first reload after that change already has it.
TEST_F(IsfResourceTest, AVertexFileCreatedLaterIsPickedUpAtTheNextFragmentChange)
{
    folder.write("late.fs", goodShader);
    auto resource = IsfResourceCache::get(folder.path("late"));
    ASSERT_NE(resource, nullptr);
    ASSERT_TRUE(reloadsAfter(*resource, 0.0));
    const std::string defaultVertex = "void main() {\n  isf_vertShaderInit();\n}";
    EXPECT_NE(resource->getShaderText().find(defaultVertex), std::string::npos);

    double time = resource->getReloadTime();
    folder.write("late.vs", "void main() { isf_vertShaderInit(); }  // late vertex\n");
    EXPECT_FALSE(reloadsAfter(*resource, time, 1.5)) << "a new vertex file alone reloads nothing";

    folder.write("late.fs", std::string(goodShader) + "// edited\n");
    ASSERT_TRUE(reloadsAfter(*resource, time));
    const std::string text = resource->getShaderText();
    EXPECT_NE(text.find("// late vertex"), std::string::npos) << text;
    EXPECT_NE(text.find("// edited"), std::string::npos);

    // From then on the vertex file is watched.
    time = resource->getReloadTime();
    folder.write("late.vs", "void main() { isf_vertShaderInit(); }  // later vertex\n");
    ASSERT_TRUE(reloadsAfter(*resource, time));
    EXPECT_NE(resource->getShaderText().find("// later vertex"), std::string::npos);
}

TEST_F(IsfResourceTest, AFailedTranslationEmptiesTheShaderAndStillMovesTheTime)
{
    folder.write("flaky.fs", goodShader);
    auto resource = IsfResourceCache::get(folder.path("flaky"));
    ASSERT_NE(resource, nullptr);
    ASSERT_TRUE(reloadsAfter(*resource, 0.0));
    const double time = resource->getReloadTime();
    folder.write("flaky.fs", "/*{\"INPUTS\": [{\"TYPE\": \"nothing\"}]}*/ void main() {}");
    ASSERT_TRUE(reloadsAfter(*resource, time));
    EXPECT_EQ(resource->getMetaData(), nullptr);
    EXPECT_EQ(resource->createShader(), nullptr);
    EXPECT_TRUE(consoleSays("Problem creating shader flaky.fs: Error parsing metadata"));
}

// Paths come from the network: a FIFO must not block the reader, and what is
// not a small text file is refused with its reason.
TEST_F(IsfResourceTest, OnlySmallRegularTextFilesAreRead)
{
    ASSERT_EQ(::mkfifo(folder.path("pipe.fs").c_str(), 0600), 0);
    fs::create_directory(folder.path("folder.fs"));
    folder.write("huge.fs", std::string(goodShader) + std::string(isf_files::largestShaderFile, ' '));
    folder.write("binary.fs", std::string("/*{\"INPUTS\": []}*/") + std::string(1, '\0') + "\x01\x02");
    folder.write("latin1.fs", "/*{\"INPUTS\": [], \"CREDIT\": \"caf\xe9\"}*/");
    const struct {
        const char* name;
        std::string reason;
    } cases[] = {
        {"pipe", "is not a regular file"},
        {"folder", "is not a regular file"},
        {"huge", "is too large ("},
        {"binary", "is not a text file"},
        {"latin1", "is not a text file"},
    };
    std::vector<std::shared_ptr<IsfResource>> held;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto resource = IsfResourceCache::get(folder.path(c.name));
        ASSERT_NE(resource, nullptr);
        held.push_back(resource);
        EXPECT_TRUE(reloadsAfter(*resource, 0.0));
        EXPECT_EQ(resource->getMetaData(), nullptr);
        const std::string file = std::string(c.name) + ".fs";
        EXPECT_TRUE(consoleSays("Problem creating shader " + file + ": ISF file " + folder.path(file) + " " + c.reason));
    }
}
