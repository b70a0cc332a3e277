// The buffers of an ISF shader's named passes: what survives an edit of the
// file and a change of the output size, and the bounds on how many passes and
// pixels one shader may ask for.
#include "tests/isf/IsfPluginTest.h"

using isf_testing::IsfPluginTest;
using isf_testing::nearPixel;
using renderer_testing::operator<<;

namespace {

// Pass 0 adds 1/255 to the blue of its persistent buffer "counter" (at a
// quarter of the output's size) and writes its own RENDERSIZE in red and
// green; pass 1 shows the buffer with `alpha`. So blue counts the frames the
// buffer lived through.
std::string counterShader(float alpha)
{
    return R"isf(/*{"INPUTS": [], "PASSES": [
      {"TARGET": "counter", "PERSISTENT": true, "WIDTH": "$WIDTH/4", "HEIGHT": "$HEIGHT/2"}, {}]}*/
    void main() {
      if (PASSINDEX == 0)
        gl_FragColor = vec4(RENDERSIZE / 255.0, IMG_PIXEL(counter, vec2(0.5)).b + 1.0 / 255.0, 1.0);
      else
        gl_FragColor = vec4(IMG_NORM_PIXEL(counter, vec2(0.5)).rgb, )isf"
           + std::to_string(alpha) + ");\n    }\n";
}

vec4 counted(int frames, const ivec2& bufferSize, float alpha)
{
    return {float(bufferSize.x) / 255.0f, float(bufferSize.y) / 255.0f, float(frames) / 255.0f, alpha};
}

} // namespace

// An edit that keeps the pass keeps its picture; an edit without the pass
// drops it, so bringing the pass back starts from an empty buffer.
TEST_F(IsfPluginTest, APersistentBufferLivesAsLongAsItsPass)
{
    makePictures({8, 4});
    const ivec2 bufferSize{2, 2};
    folder.write("count.fs", counterShader(1.0f));
    ASSERT_TRUE(load("count.fs"));
    frame();
    frame();
    EXPECT_TRUE(everyPixelIs(counted(3, bufferSize, 1.0f))) << at(0) << ::testing::PrintToString(console);

    const auto resource = IsfResourceCache::get(folder.path("count"));
    ASSERT_NE(resource, nullptr);
    const auto rewrite = [&](const std::string& text) {
        const double time = resource->getReloadTime();
        folder.write("count.fs", text);
        return reloadedAfter(*resource, time);
    };
    ASSERT_TRUE(rewrite(counterShader(0.5f)));
    EXPECT_TRUE(everyPixelIs(counted(4, bufferSize, 0.5f))) << at(0) << ::testing::PrintToString(console);

    ASSERT_TRUE(rewrite("/*{\"INPUTS\": []}*/\nvoid main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n"));
    EXPECT_TRUE(everyPixelIs({0, 1, 0, 1})) << at(0) << ::testing::PrintToString(console);

    ASSERT_TRUE(rewrite(counterShader(1.0f)));
    EXPECT_TRUE(everyPixelIs(counted(1, bufferSize, 1.0f))) << at(0) << ::testing::PrintToString(console);
}

// Every buffer is made again at the new size; its persistent picture starts over.
TEST_F(IsfPluginTest, ANewOutputSizeRemakesThePassBuffers)
{
    makePictures({8, 4});
    folder.write("count.fs", counterShader(1.0f));
    ASSERT_TRUE(load("count.fs"));
    frame();
    EXPECT_TRUE(everyPixelIs(counted(2, {2, 2}, 1.0f))) << at(0) << ::testing::PrintToString(console);

    makePictures({16, 10});
    frame();
    EXPECT_TRUE(everyPixelIs(counted(1, {4, 5}, 1.0f))) << at(0) << ::testing::PrintToString(console);
    frame();
    EXPECT_TRUE(everyPixelIs(counted(2, {4, 5}, 1.0f))) << at(0) << ::testing::PrintToString(console);
}

namespace {

// `count` passes, each into a target of its own of the given size, the last
// drawing green into the output.
std::string manyPasses(int count, const std::string& width, const std::string& height)
{
    std::string passes;
    for (int i = 0; i < count - 1; ++i)
        passes += "{\"TARGET\": \"t" + std::to_string(i) + "\", \"WIDTH\": \"" + width + "\", \"HEIGHT\": \"" + height
                  + "\"}, ";
    return "/*{\"INPUTS\": [], \"PASSES\": [" + passes + "{}]}*/\nvoid main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
}

} // namespace

// Headers that stopped the frame loop for seconds while memory climbed by
// gigabytes, or took the frame rate from 58 to 4: refused before anything is
// made, with one console line, and drawn in magenta.
TEST_F(IsfPluginTest, PassesAndTheirPixelsAreBounded)
{
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"twenty of 16384 x 16384", manyPasses(21, "16384", "16384"),
         "ISF pass buffers of twenty of 16384 x 16384 need 5368709120 pixels at 6 x 2; at most 67108864 are made"},
        {"two of 8192 x 4097", manyPasses(3, "8192", "4097"),
         "ISF pass buffers of two of 8192 x 4097 need 67125248 pixels at 6 x 2; at most 67108864 are made"},
        {"two hundred of 8192 x 8192", manyPasses(200, "8192", "8192"),
         "Problem creating shader two hundred of 8192 x 8192.fs: ISF shader has 200 passes, at most 32 are drawn"},
        {"two thousand of 1 x 1", manyPasses(2000, "1", "1"),
         "Problem creating shader two thousand of 1 x 1.fs: ISF shader has 2000 passes, at most 32 are drawn"},
        {"thirty-three of 1 x 1", manyPasses(33, "1", "1"),
         "Problem creating shader thirty-three of 1 x 1.fs: ISF shader has 33 passes, at most 32 are drawn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plugin = newPlugin();
        held.clear();
        const std::string file = std::string(c.name) + ".fs";
        folder.write(file, c.text);
        ASSERT_TRUE(load(file));
        frame();
        EXPECT_TRUE(everyPixelIs(magenta())) << at(0) << ::testing::PrintToString(console);
        EXPECT_TRUE(consoleSays(c.message));
        size_t lines = 0;
        for (const auto& line : console)
            lines += line.find(c.name) != std::string::npos && line.rfind("Successfully", 0) != 0;
        EXPECT_EQ(lines, 1u);
    }

    // At the bounds it draws.
    plugin = newPlugin();
    held.clear();
    folder.write("thirty-two.fs", manyPasses(32, "1", "1"));
    ASSERT_TRUE(load("thirty-two.fs"));
    EXPECT_TRUE(everyPixelIs({0, 1, 0, 1})) << at(0) << ::testing::PrintToString(console);
}
