// ISF shaders drawn by the Isf plugin on the headless context, each test
// shader built so that its pixels can be worked out here: every input type,
// pictures of other tracks, a transition, passes with buffers and sizes from
// expressions, a vertex file, broken files of each kind, and live reloads.
#include "tests/isf/IsfPluginTest.h"

#include <cmath>
#include <ctime>
#include <limits>

using isf_testing::IsfPluginTest;
using isf_testing::nearPixel;
using renderer_testing::operator<<;

namespace {

const char* const inputsShader = R"isf(/*{
  "DESCRIPTION": "Each input in a pixel of its own",
  "INPUTS": [
    {"NAME": "inputImage", "TYPE": "image"},
    {"NAME": "amount", "TYPE": "float", "DEFAULT": 0.25},
    {"NAME": "flag", "TYPE": "bool", "DEFAULT": true},
    {"NAME": "mode", "LABEL": "Mode", "TYPE": "long", "VALUES": [0, 1, 2], "LABELS": ["Zero", "One", "Two"], "DEFAULT": 1},
    {"NAME": "tint", "TYPE": "color", "DEFAULT": [0.1, 0.2, 0.3, 0.4]},
    {"NAME": "spot", "TYPE": "point2D", "DEFAULT": [0.5, 0.75]},
    {"NAME": "kick", "TYPE": "event"},
    {"NAME": "other", "TYPE": "image"}
  ]
}*/
void main() {
  int x = int(gl_FragCoord.x);
  if (x == 0) gl_FragColor = vec4(amount, flag ? 1.0 : 0.0, float(mode) / 4.0, kick ? 1.0 : 0.5);
  else if (x == 1) gl_FragColor = tint;
  else if (x == 2) gl_FragColor = vec4(spot, 0.0, 1.0);
  else if (x == 3) gl_FragColor = vec4(_other_imgSize / 100.0, _inputImage_imgSize / 100.0);
  else if (x == 4) gl_FragColor = IMG_THIS_PIXEL(inputImage);
  else gl_FragColor = IMG_NORM_PIXEL(other, isf_FragNormCoord);
}
)isf";

const char* const solidShader = R"isf(/*{"INPUTS": []}*/
void main() { gl_FragColor = vec4(0.2, 0.4, 0.6, 1.0); }
)isf";

} // namespace

TEST_F(IsfPluginTest, EveryInputTypeReachesItsUniform)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        isf_testing::Values values;
        vec4 scalars, tint, spot;
        const char* warning;
    } cases[] = {
        {"the header's defaults", {}, {0.25f, 1, 0.25f, 0.5f}, {0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.75f, 0, 1}, nullptr},
        {"device values",
         {{"amount", {0.75}}, {"flag", {0}}, {"mode", {2}}, {"tint", {1, 0.5, 0.0, 1}}, {"spot", {0.25, 0.5}},
          {"kick", {1}}},
         {0.75f, 0, 0.5f, 0.5f}, {1, 0.5f, 0, 1}, {0.25f, 0.5f, 0, 1}, nullptr},
        // Defaults for float, bool and long; colour and point keep the program's (0) value.
        {"values of the wrong count or kind",
         {{"amount", {1.0, 2.0}}, {"flag", {2}}, {"mode", {2.0}}, {"tint", {1, 0, 0}}, {"spot", {1, 0}}},
         {0.25f, 0, 0.25f, 0.5f}, {0, 0, 0, 0}, {0, 0, 0, 1}, "ISF: invalid color value, 4 numbers required"},
        {"text and numbers that are not finite",
         {{"amount", {"0.5"}}, {"flag", {1.0}}, {"mode", {"2"}}, {"tint", {1, "red", 0, 1}}, {"spot", {nan, 0.5}}},
         {0.25f, 1, 0.25f, 0.5f}, {0, 0, 0, 0}, {0, 0, 0, 1}, "ISF: invalid color value, requires 4 numbers"},
    };
    folder.write("inputs.fs", inputsShader);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plugin = newPlugin();
        held = c.values;
        ASSERT_TRUE(load("inputs.fs"));
        frame();
        EXPECT_TRUE(nearPixel(at(0), c.scalars)) << at(0);
        EXPECT_TRUE(nearPixel(at(1), c.tint)) << at(1);
        EXPECT_TRUE(nearPixel(at(2), c.spot)) << at(2);
        EXPECT_TRUE(nearPixel(at(4, 1), gradientPixel(4, 1))) << at(4, 1);
        if (c.warning != nullptr) {
            EXPECT_TRUE(consoleSays(c.warning));
        }
    }
}

// "other" takes the picture of the track whose Live id the device sends; until
// then it is the opaque black placeholder at the output's size.
TEST_F(IsfPluginTest, AnImageInputShowsAnotherTracksPicture)
{
    folder.write("inputs.fs", inputsShader);
    const ivec2 otherSize{3, 2};
    track(3, picture(otherSize, {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}}));
    ASSERT_TRUE(load("inputs.fs"));
    EXPECT_TRUE(nearPixel(at(5, 1), {0, 0, 0, 1})) << at(5, 1);
    EXPECT_TRUE(nearPixel(at(3), {0.06f, 0.02f, 0.06f, 0.02f})) << at(3);

    held.push_back({"other", {3}});
    frame();
    EXPECT_TRUE(nearPixel(at(5, 0), {0, 0, 1, 1})) << at(5, 0);
    EXPECT_TRUE(nearPixel(at(5, 1), {1, 0, 1, 1})) << at(5, 1);
    EXPECT_TRUE(nearPixel(at(3), {0.03f, 0.02f, 0.06f, 0.02f})) << at(3);

    // A value that is not a track id keeps the binding.
    held.back().second = {"none"};
    frame();
    EXPECT_TRUE(nearPixel(at(5, 0), {0, 0, 1, 1})) << at(5, 0);
}

TEST_F(IsfPluginTest, ATransitionMixesItsTwoPictures)
{
    folder.write("fade.fs", R"isf(/*{"INPUTS": [
      {"NAME": "startImage", "TYPE": "image"}, {"NAME": "endImage", "TYPE": "image"},
      {"NAME": "progress", "TYPE": "float"}]}*/
    void main() { gl_FragColor = mix(IMG_THIS_PIXEL(startImage), IMG_THIS_PIXEL(endImage), progress); }
    )isf");
    const vec4 from{0.8f, 0.0f, 0.4f, 1.0f}, to{0.0f, 0.6f, 0.8f, 1.0f};
    track(4, picture(size, std::vector<vec4>(size_t(size.x * size.y), from)));
    track(5, picture(size, std::vector<vec4>(size_t(size.x * size.y), to)));
    held = {{"startImage", {4}}, {"endImage", {5}}, {"progress", {0.25}}};
    ASSERT_TRUE(load("fade.fs"));
    frame();
    EXPECT_TRUE(everyPixelIs({0.6f, 0.15f, 0.5f, 1.0f})) << at(0);
}

// Pass 0 adds 1/255 to what its 1x1 buffer held; pass 1 shows the buffer. A
// persistent buffer counts the frames, a plain one starts empty each frame.
TEST_F(IsfPluginTest, APersistentBufferCarriesOverToTheNextFrame)
{
    for (const bool persistent : {true, false}) {
        SCOPED_TRACE(persistent ? "persistent" : "not persistent");
        plugin = newPlugin();
        held.clear();
        folder.write("count.fs", std::string(R"isf(/*{"INPUTS": [], "PASSES": [
          {"TARGET": "counter", "PERSISTENT": )isf") + (persistent ? "true" : "false") + R"isf(, "WIDTH": "1", "HEIGHT": "1"},
          {}]}*/
        void main() {
          if (PASSINDEX == 0) gl_FragColor = vec4(IMG_PIXEL(counter, vec2(0.5)).r + 1.0 / 255.0, 0.0, 0.0, 1.0);
          else gl_FragColor = IMG_NORM_PIXEL(counter, vec2(0.5));
        }
        )isf");
        ASSERT_TRUE(load("count.fs"));
        for (int n = 0; n < 4; ++n)
            frame();
        const float expected = (persistent ? 5.0f : 1.0f) / 255.0f;
        EXPECT_TRUE(everyPixelIs({expected, 0, 0, 1})) << at(0).x * 255.0f << " / 255";
    }
}

// The buffer "small" is half as wide and a third as high as the output. Pass 0
// writes its RENDERSIZE and its pixel's column; pass 1 reads column x / 2 of
// it with pixel coordinates of the buffer's own size.
TEST_F(IsfPluginTest, PassSizesComeFromTheirExpressions)
{
    makePictures({8, 6});
    folder.write("small.fs", R"isf(/*{"INPUTS": [], "PASSES": [
      {"TARGET": "small", "WIDTH": "$WIDTH/2", "HEIGHT": "floor($HEIGHT/3)"}, {}]}*/
    void main() {
      if (PASSINDEX == 0)
        gl_FragColor = vec4(RENDERSIZE / 255.0, floor(gl_FragCoord.x) / 255.0, 1.0);
      else
        gl_FragColor = IMG_PIXEL(small, vec2(floor(gl_FragCoord.x / 2.0) + 0.5, 0.5)) + vec4(0.0, 0.0, 0.0, RENDERSIZE.x - 8.0);
    }
    )isf");
    ASSERT_TRUE(load("small.fs"));
    for (int x = 0; x < size.x; ++x) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(nearPixel(at(x, 3), {4 / 255.0f, 2 / 255.0f, float(x / 2) / 255.0f, 1.0f})) << at(x, 3);
    }
}

// The last pass drawing into a buffer shows that buffer.
TEST_F(IsfPluginTest, ALastPassIntoABufferIsShown)
{
    folder.write("last.fs", R"isf(/*{"INPUTS": [], "PASSES": [{"TARGET": "a", "WIDTH": "$WIDTH*0.5"}]}*/
    void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }
    )isf");
    ASSERT_TRUE(load("last.fs"));
    EXPECT_TRUE(everyPixelIs({0, 1, 0, 1}));
}

TEST_F(IsfPluginTest, AVertexFileRunsBeforeTheFragmentShader)
{
    folder.write("swap.vs", "varying vec2 swapped;\nvoid main() {\n  isf_vertShaderInit();\n  swapped = isf_FragNormCoord.yx;\n}\n");
    folder.write("swap.fs", "/*{\"INPUTS\": []}*/\nvarying vec2 swapped;\nvoid main() { gl_FragColor = vec4(swapped, 0.0, 1.0); }\n");
    ASSERT_TRUE(load("swap.fs"));
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            const float u = (float(x) + 0.5f) / float(size.x), v = (float(y) + 0.5f) / float(size.y);
            EXPECT_TRUE(nearPixel(at(x, y), {v, u, 0, 1}, 1e-3f)) << at(x, y);
        }
}

// Shaped like the imported-image shaders of the public ISF collection: the
// image is named at the header's top level and read with the image macros and
// its size uniform. It is not loaded, so the cursor reads as empty and the
// input shows through, with the warning.
TEST_F(IsfPluginTest, AShaderImportingAnImageRunsWithAnEmptyOne)
{
    const std::string body = R"isf(
  "INPUTS": [
    {"NAME": "inputImage", "TYPE": "image"},
    {"NAME": "cursorPos", "TYPE": "point2D", "DEFAULT": [0.5, 0.5], "MIN": [0.0, 0.0], "MAX": [1.0, 1.0]},
    {"NAME": "cursorSize", "TYPE": "float", "DEFAULT": 0.1}
  ],
  "ISFVSN": "2"
}*/
void main() {
  vec4 under = IMG_THIS_PIXEL(inputImage);
  vec2 loc = (isf_FragNormCoord - cursorPos) / cursorSize + vec2(0.5);
  vec4 cursor = IMG_NORM_PIXEL(cursorImage, loc) + IMG_PIXEL(cursorImage, loc * _cursorImage_imgSize);
  gl_FragColor = mix(under, cursor, clamp(cursor.a, 0.0, 1.0));
}
)isf";
    const struct {
        const char* name;
        std::string imported;
    } cases[] = {
        {"a dictionary", R"("IMPORTED": {"cursorImage": {"PATH": "cursor.png"}},)"},
        {"a list", R"("IMPORTED": [{"NAME": "cursorImage", "PATH": "cursor.png"}],)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plugin = newPlugin();
        held.clear();
        folder.write("cursor.fs", "/*{\n  \"CATEGORIES\": [\"Utility\"],\n  \"CREDIT\": \"test\",\n  " + c.imported + body);
        ASSERT_TRUE(load("cursor.fs"));
        frame();
        for (int x = 0; x < size.x; ++x)
            EXPECT_TRUE(nearPixel(at(x, 1), gradientPixel(x, 1))) << x << ": " << at(x, 1);
        EXPECT_TRUE(consoleSays("ISF Loader: imported images not yet supported"));
        console.clear();
        kestrava::foundation::Console::clearHistory();
    }
}

TEST_F(IsfPluginTest, ABrokenShaderShowsMagentaAndSaysWhy)
{
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"header", "/*{\"INPUTS\": [ }*/ void main() {}", "Problem creating shader header.fs: Error parsing metadata"},
        {"glsl", "/*{\"INPUTS\": []}*/ void main() { gl_FragColor = nothing; }", "Problem creating shader glsl.fs: "},
        {"size", "/*{\"INPUTS\": [], \"PASSES\": [{\"TARGET\": \"a\", \"WIDTH\": \"$WIDTH*\"}, {}]}*/ void main() {}",
         "ISF pass size of a in size cannot be used: WIDTH \"$WIDTH*\" gives nan"},
        {"tiny", "/*{\"INPUTS\": [], \"PASSES\": [{\"TARGET\": \"a\", \"HEIGHT\": \"$HEIGHT/100\"}, {}]}*/ void main() {}",
         "ISF pass size of a in tiny cannot be used"},
        {"vast", "/*{\"INPUTS\": [], \"PASSES\": [{\"TARGET\": \"a\", \"WIDTH\": \"$WIDTH*100000\"}, {}]}*/ void main() {}",
         "ISF pass size of a in vast cannot be used"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plugin = newPlugin();
        held.clear();
        folder.write(std::string(c.name) + ".fs", c.text);
        ASSERT_TRUE(load(std::string(c.name) + ".fs"));
        frame();
        EXPECT_TRUE(everyPixelIs(magenta())) << at(0);
        EXPECT_TRUE(consoleSays(c.message));
    }

    // A missing file is not watched: the device must name a shader again.
    plugin = newPlugin();
    held = {{"isfPath", {juce::String(folder.path("missing.fs"))}}};
    frame();
    EXPECT_TRUE(everyPixelIs(magenta()));
    EXPECT_TRUE(consoleSays("Failed to create the ISF Resource: Fragment Shader Path: " + folder.path("missing.fs")
                            + " does not exist"));
}

TEST_F(IsfPluginTest, WhatShowsBeforeAndWithoutAShader)
{
    // A new plugin has no shader yet: magenta.
    frame();
    EXPECT_TRUE(everyPixelIs(magenta()));

    // Until the first load the input passes unchanged.
    folder.write("solid.fs", solidShader);
    held = {{"isfPath", {juce::String(folder.path("solid.fs"))}}};
    frame();
    EXPECT_TRUE(nearPixel(at(3, 1), gradientPixel(3, 1))) << at(3, 1);
    ASSERT_TRUE(load("solid.fs"));
    EXPECT_TRUE(everyPixelIs({0.2f, 0.4f, 0.6f, 1.0f}));

    // "none" draws nothing: transparent black, never an old picture.
    held = {{"isfPath", {"none"}}};
    frame();
    EXPECT_TRUE(everyPixelIs({0, 0, 0, 0}));
}

// "isfName" names a file in the device's folder; sent every frame it loads
// once (a second load would drop the compiled shader until the file changed).
TEST_F(IsfPluginTest, AShaderNamedInTheDevicesFolderLoadsOnce)
{
    folder.write("Solid.fs", solidShader);
    held = {{"isfName", {"Solid"}}};
    frame();
    const auto resource = IsfResourceCache::get(folder.path("Solid"));
    ASSERT_NE(resource, nullptr);
    ASSERT_TRUE(reloadedAfter(*resource, 0.0));
    for (int n = 0; n < 3; ++n) {
        frame();
        EXPECT_TRUE(everyPixelIs({0.2f, 0.4f, 0.6f, 1.0f})) << n;
    }
    EXPECT_EQ(plugin->getTypeName(), "P3Isf");

    // The same file named by its path: the same resource, compiled again at once.
    held = {{"isfPath", {juce::String(folder.path("Solid.fs"))}}};
    frame();
    EXPECT_TRUE(everyPixelIs({0.2f, 0.4f, 0.6f, 1.0f}));
}

// The host sends both names every frame. Each is compared with what the
// device sent before for it, so the later change wins and stays: comparing
// with the name in use (which a path renames) loaded both files in turn every
// frame and never drew either.
TEST_F(IsfPluginTest, ADeviceHoldingANameAndAPathShowsTheLaterChange)
{
    const vec4 gen{0.2f, 0.4f, 0.6f, 1.0f}, fixed{0.8f, 0.6f, 0.0f, 1.0f};
    folder.write("gen.fs", solidShader);
    folder.write("fixed.fs", "/*{\"INPUTS\": []}*/\nvoid main() { gl_FragColor = vec4(0.8, 0.6, 0.0, 1.0); }\n");
    const juce::var genName("gen"), fixedPath(juce::String(folder.path("fixed.fs")));
    const struct {
        const char* name;
        juce::var firstName, firstPath, secondName, secondPath;
        vec4 first, second;
    } cases[] = {
        {"name, then path", genName, juce::var(""), genName, fixedPath, gen, fixed},
        {"path, then name", juce::var(""), fixedPath, genName, fixedPath, fixed, gen},
    };
    for (const bool pathSentFirst : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (pathSentFirst ? ", path sent first" : ", name sent first"));
            plugin = newPlugin();
            auto hold = [&](const juce::var& name, const juce::var& path) {
                held = {{"isfName", {name}}, {"isfPath", {path}}};
                if (pathSentFirst)
                    std::swap(held[0], held[1]);
            };
            auto showsAndStays = [&](const vec4& colour) {
                runUntil([&] {
                    frame();
                    return everyPixelIs(colour);
                });
                for (int n = 0; n < 3; ++n) {
                    frame();
                    if (!everyPixelIs(colour))
                        return false;
                }
                return true;
            };
            hold(c.firstName, c.firstPath);
            EXPECT_TRUE(showsAndStays(c.first)) << at(0);
            hold(c.secondName, c.secondPath);
            EXPECT_TRUE(showsAndStays(c.second)) << at(0);
        }
    }
}

namespace {

size_t livePrograms()
{
    size_t count = 0;
    for (GLuint id = 1; id < 4096; ++id)
        count += glIsProgram(id) == GL_TRUE;
    return count;
}

std::string counterShader(float blue)
{
    return "/*{\"INPUTS\": []}*/\nvoid main() { gl_FragColor = vec4(float(FRAMEINDEX) / 255.0, step(1.0, TIME), "
           + std::to_string(blue) + ", 1.0); }\n";
}

} // namespace

// An edit on disk shows at the next frames; time and frame count start over;
// many reloads leave no program behind.
TEST_F(IsfPluginTest, ARewrittenFileReloadsLive)
{
    folder.write("live.fs", counterShader(0.0f));
    ASSERT_TRUE(load("live.fs"));
    EXPECT_TRUE(everyPixelIs({0, 0, 0, 1})) << at(0);
    frame();
    frame();
    // The frame count only: the first draw, which builds the program's GPU
    // code, can itself take a second of TIME on a loaded machine.
    for (const vec4& p : floatPixels(output))
        EXPECT_NEAR(p.x * 255.0f, 2.0f, 0.5f);

    const auto resource = IsfResourceCache::get(folder.path("live"));
    ASSERT_NE(resource, nullptr);
    const size_t before = livePrograms();
    for (int n = 1; n <= 20; ++n) {
        SCOPED_TRACE(n);
        double time = resource->getReloadTime();
        folder.write("live.fs", counterShader(float(n) / 20.0f) + std::string(size_t(n % 2), ' '));
        // One write can reach the watcher as two changes, and on a slow
        // machine the reload of the second may come after the next write's
        // first look: wait for the reload of this text.
        for (int reloads = 0; reloads < 3; ++reloads) {
            ASSERT_TRUE(reloadedAfter(*resource, time));
            time = resource->getReloadTime();
            if (std::abs(at(0).z - float(n) / 20.0f) < 1e-3f)
                break;
        }
        EXPECT_TRUE(everyPixelIs({0, 0, float(n) / 20.0f, 1})) << at(0);
    }
    EXPECT_LE(livePrograms(), before);
}

// DATE is the local date and time of the frame: the seconds of the day are
// bounded by the clock read before and after the frame, which under a
// sanitizer on a loaded machine can take seconds to draw.
TEST_F(IsfPluginTest, StandardUniformsCarryTheDateAndTheBeat)
{
    folder.write("clock.fs", R"isf(/*{"INPUTS": []}*/
    void main() {
      if (gl_FragCoord.x < 1.0) gl_FragColor = vec4(BEAT / 8.0, DATE.y / 12.0, DATE.z / 31.0, (DATE.x - 2000.0) / 100.0);
      else gl_FragColor = vec4(DATE.w / 86400.0, step(0.0, TIMEDELTA), step(TIME, 60.0), float(PASSINDEX));
    }
    )isf");
    beat = 6.5f;
    ASSERT_TRUE(load("clock.fs"));
    const auto localTime = [](std::time_t t) {
        std::tm local{};
        localtime_r(&t, &local);
        return local;
    };
    const std::tm before = localTime(std::time(nullptr));
    frame();
    const vec4 date = at(0), seconds = at(1);
    const std::tm after = localTime(std::time(nullptr));
    if (before.tm_yday != after.tm_yday)
        GTEST_SKIP() << "the frame was drawn across midnight";
    EXPECT_TRUE(nearPixel(date, {6.5f / 8.0f, float(after.tm_mon + 1) / 12.0f, float(after.tm_mday) / 31.0f,
                                 float(after.tm_year + 1900 - 2000) / 100.0f}))
        << date;
    const auto secondOfDay = [](const std::tm& t) { return float(t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec); };
    EXPECT_GE(seconds.x * 86400.0f, secondOfDay(before) - 0.5f) << seconds;
    EXPECT_LE(seconds.x * 86400.0f, secondOfDay(after) + 0.5f) << seconds;
    EXPECT_TRUE(nearPixel(seconds, {seconds.x, 1, 1, 0})) << seconds;
}
