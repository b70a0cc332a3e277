/*
 * Runs the shader, blend and polygon processors on small offscreen targets and compares single
 * pixels, read back from GL, with values worked out by hand; the last test checks the pair of
 * buffers that swap roles. A typical test fills a target with a known colour, sets uniforms,
 * textures or a colour, draws, and then reads pixels inside and outside the drawn part. Float
 * targets serve where results are negative, exceed 1 or need finer steps than eight bits. GL state
 * such as the scissor box, the active texture unit and the error flag outlives a single call, so
 * several tests set, drain or restore it around their draws.
 */
#include "RendererTest.h"

#include "renderer/BuiltinShaders.h"
#include "renderer/DoubleBuffer.h"
#include "renderer/Processors.h"

#include <functional>

namespace {

using namespace kestrava::lumaweave;
using renderer_testing::nearVec;
using renderer_testing::RendererTest;
using testing_support::Rgba8;

std::string describe(const vec4& v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ", " +
           std::to_string(v.w) + ")";
}

class ShaderProcessorTest : public RendererTest {
protected:
    // Pairs the fragment source with the built-in vertex shader, so a test needs to write only the
    // half it is about. That vertex shader supplies texCoord0 and brings a uniform of its own,
    // ciModelViewProjection.
    std::shared_ptr<Shader> fromFragment(const std::string& fragment)
    {
        return renderer->CreateShaderFromSource(BuiltinShaders::getSource("pass.vert"), fragment);
    }
};

TEST_F(ShaderProcessorTest, NamedUniformsOfEveryType)
{
    // One program declares all the types, and the uniform "which" selects the one that is written
    // out. Since the branch is decided at run time, the compiler has to keep every uniform.
    // Components a type lacks are filled with 0, and alpha with 1, except for the four-component
    // types.
    ShaderProcessor pass(fromFragment(R"(#version 150
uniform int which;
uniform int i1;
uniform float f1;
uniform vec2 f2;
uniform vec3 f3;
uniform vec4 f4;
uniform ivec2 i2;
uniform ivec3 i3;
uniform ivec4 i4;
in vec2 texCoord0;
out vec4 outColor;
void main()
{
    vec4 v = vec4(0.0);
    if (which == 0) v = vec4(float(i1), 0.0, 0.0, 1.0);
    if (which == 1) v = vec4(f1, 0.0, 0.0, 1.0);
    if (which == 2) v = vec4(f2, 0.0, 1.0);
    if (which == 3) v = vec4(f3, 1.0);
    if (which == 4) v = f4;
    if (which == 5) v = vec4(vec2(i2), 0.0, 1.0);
    if (which == 6) v = vec4(vec3(i3), 1.0);
    if (which == 7) v = vec4(i4);
    outColor = v;
}
)"));
    // The values include negatives and numbers above 1, which an eight-bit target would clamp.
    auto target = renderer->CreateFloatFbo({3, 2});
    struct Case {
        std::function<void(ShaderProcessor&)> set;
        vec4 expected;
    };
    const Case cases[] = {
        {[](ShaderProcessor& p) { p.setUniform("i1", int32_t(-7)); }, {-7, 0, 0, 1}},
        {[](ShaderProcessor& p) { p.setUniform("f1", 0.375f); }, {0.375f, 0, 0, 1}},
        {[](ShaderProcessor& p) { p.setUniform("f2", vec2{1.5f, -2}); }, {1.5f, -2, 0, 1}},
        {[](ShaderProcessor& p) { p.setUniform("f3", vec3{0.25f, 0.5f, 4}); }, {0.25f, 0.5f, 4, 1}},
        {[](ShaderProcessor& p) { p.setUniform("f4", vec4{0.1f, 0.2f, 0.3f, 0.4f}); }, {0.1f, 0.2f, 0.3f, 0.4f}},
        {[](ShaderProcessor& p) { p.setUniform("i2", ivec2{3, -4}); }, {3, -4, 0, 1}},
        {[](ShaderProcessor& p) { p.setUniform("i3", ivec3{5, 6, -7}); }, {5, 6, -7, 1}},
        {[](ShaderProcessor& p) { p.setUniform("i4", ivec4{8, 9, 10, -11}); }, {8, 9, 10, -11}},
    };
    // The index serves both as the row of the table and as the value of "which", so the cases must
    // stay in the order of the shader's branches.
    for (int which = 0; which < 8; ++which) {
        cases[which].set(pass);
        // An unknown name changes nothing.
        pass.setUniform("nothing", 1.0f);
        pass.setUniform("which", which);
        pass.process(target);
        for (const auto& at : {ivec2{0, 0}, ivec2{2, 1}})
            EXPECT_TRUE(nearVec(floatPixel(target, at.x, at.y), cases[which].expected))
                << which << ": " << describe(floatPixel(target, at.x, at.y));
    }
    // Values live in the program until set again.
    pass.setUniform("which", 4);
    // Only "which" is set again here; f4 still holds what the fifth case gave it, several passes
    // earlier.
    pass.process(target);
    EXPECT_TRUE(nearVec(floatPixel(target, 1, 1), {0.1f, 0.2f, 0.3f, 0.4f}));

    // A value of another type than declared never reaches GL, which would
    // refuse it with an error at every pass; the last fitting value stays.
    const std::function<void(ShaderProcessor&)> wrongTypes[] = {
        [](ShaderProcessor& p) { p.setUniform("f4", 2.0f); },
        [](ShaderProcessor& p) { p.setUniform("f4", ivec4{1, 1, 1, 1}); },
        [](ShaderProcessor& p) { p.setUniform("f2", vec3{1, 1, 1}); },
        [](ShaderProcessor& p) { p.setUniform("i1", 2.0f); },
        [](ShaderProcessor& p) { p.setUniform("f1", int32_t(2)); },
        [](ShaderProcessor& p) { p.setUniform("ciModelViewProjection", 2.0f); },
    };
    // GL holds an error until it is read, and each call returns one, so the loop empties what
    // earlier calls left. Otherwise an old error would be blamed on the first wrong type below.
    while (glGetError() != GL_NO_ERROR) {
    }
    // "which" is still 4, so the pixel shows f4: the two wrong values for f4 would appear in the
    // colour, while those for the other uniforms can only show up as a GL error.
    for (size_t i = 0; i < std::size(wrongTypes); ++i) {
        wrongTypes[i](pass);
        pass.process(target);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << i;
        EXPECT_TRUE(nearVec(floatPixel(target, 1, 1), {0.1f, 0.2f, 0.3f, 0.4f})) << i;
    }

    // The names come back sorted, and those of the vertex shader are among them.
    const std::vector<std::string> expectedNames = {"ciModelViewProjection", "f1", "f2", "f3", "f4", "i1",
                                                    "i2", "i3", "i4", "which"};
    EXPECT_EQ(pass.getUniformNames(), expectedNames);
}

// A name no source mentions is a misspelling: said once, with the shader's
// name; a declared uniform the compiler dropped as unused is not.
TEST_F(ShaderProcessorTest, AMisspelledUniformIsLoggedOnceWhereWarningsAreOn)
{
    const std::string fragment = R"(#version 150
uniform float used;
uniform float unused;
out vec4 outColor;
void main()
{
    outColor = vec4(used);
}
)";
    const auto target = renderer->CreateFbo({2, 2});
    // Sets every name in each of three frames, so a warning that was repeated per call or per
    // frame would show up as extra lines in the log.
    const auto setAll = [&](ShaderProcessor& pass, const std::vector<std::string>& names) {
        for (int frame = 0; frame < 3; ++frame) {
            for (const auto& name : names)
                pass.setUniform(name, 0.5f);
            pass.process(target);
        }
    };
    {
        renderer_testing::LogCapture log;
        ShaderProcessor pass(fromFragment(fragment));
        // "unused" is declared but has no effect on the output, so it must stay silent although
        // the compiler may drop it. "Used" differs from "used" only in its capital and counts as a
        // misspelling, because GLSL names are case-sensitive.
        setAll(pass, {"used", "unused", "usde", "Used"});
        EXPECT_EQ(log.lines, (std::vector<std::string>{
                                 "Uniform \"usde\" set on a shader from source, which never names it: ignored",
                                 "Uniform \"Used\" set on a shader from source, which never names it: ignored"}));
    }
    {
        renderer_testing::LogCapture log;
        // A pass built from built-in names is reported under its fragment shader's name; one built
        // from source, as above, has no name to give.
        ShaderProcessor mask("pass.vert", "mask.frag");
        setAll(mask, {"gain", "gian"});
        EXPECT_EQ(log.lines, (std::vector<std::string>{
                                 "Uniform \"gian\" set on \"mask.frag\", which never names it: ignored"}));
    }
    {
        ShaderProcessor::setUndeclaredUniformWarnings(false);
        renderer_testing::LogCapture log;
        ShaderProcessor pass(fromFragment(fragment));
        setAll(pass, {"usde"});
        // The switch is static and so holds for every ShaderProcessor; it has to be turned on
        // again here or later tests would run without warnings.
        ShaderProcessor::setUndeclaredUniformWarnings(true);
        EXPECT_TRUE(log.lines.empty());
    }
}

TEST_F(ShaderProcessorTest, TexturesTakeUnitsInNameOrder)
{
    ShaderProcessor pass(fromFragment(R"(#version 150
uniform sampler2D tex0;
uniform sampler2D tex1;
in vec2 texCoord0;
out vec4 outColor;
void main() { outColor = vec4(texture(tex0, texCoord0).r, texture(tex1, texCoord0).g, 0.0, 1.0); }
)"));
    auto target = renderer->CreateFbo({2, 2});
    // Set in reverse order, and one more under a name the program lacks, which still takes a unit.
    pass.setTexture("zzz", solidTexture({1, 1}, {0, 0, 0, 1}));
    // Sorted by name, tex0 takes unit 0, tex1 unit 1 and zzz unit 2, whatever the order of these
    // calls. Red comes only from tex0 and green only from tex1, so swapped units would give black
    // instead of yellow.
    pass.setTexture("tex1", solidTexture({1, 1}, {0, 1, 0, 1}));
    pass.setTexture("tex0", solidTexture({1, 1}, {1, 0, 0, 1}));
    pass.process(target);
    EXPECT_EQ(pixel(target, 0, 0), (Rgba8{255, 255, 0, 255}));
    // The query answers for the active unit only, hence the switch before each one. The third unit
    // belongs to zzz, which the program never samples.
    for (int unit = 0; unit < 3; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_NE(bound, 0) << "unit " << unit;
    }

    // A pass overwrites the whole target, whatever was there.
    pass.setTexture("tex0", solidTexture({1, 1}, {0, 0, 0, 1}));
    // The red channel must fall from 255 to 0: blending with the earlier result or skipping pixels
    // would leave it at 255.
    pass.process(target);
    EXPECT_EQ(pixel(target, 1, 1), (Rgba8{0, 255, 0, 255}));

    // An empty picture is never bound: the sampler reads black, not the previous texture.
    pass.setTexture("tex0", solidTexture({1, 1}, {1, 0, 0, 1}));
    // This pass leaves the green picture bound for tex1. If the null texture below were merely
    // skipped, the sampler would go on reading it and the pixel would come out yellow instead of
    // red.
    pass.process(target);
    pass.setTexture("tex1", nullptr);
    pass.process(target);
    EXPECT_EQ(pixel(target, 1, 1), (Rgba8{255, 0, 0, 255}));
    // The loop over the units left unit 2 active; later GL calls that bind a texture expect unit
    // 0.
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(ShaderProcessorTest, BuiltinNamesAndTheirErrors)
{
    ShaderProcessor copy("pass.vert", "pass.frag");
    auto target = renderer->CreateFbo({4, 4});
    auto source = renderer->CreateFbo({4, 4});
    source->clear();
    copy.setTexture("tex0", solidTexture({2, 2}, {0.2f, 0.4f, 0.6f, 0.8f}));
    copy.process(target);
    // In eight bits 0.2 becomes 0.2 * 255 = 51, and the other channels 102, 153 and 204; the
    // tolerance of 1 allows for rounding. The copy also keeps the alpha as it is, without
    // multiplying the colour by it.
    EXPECT_TRUE(testing_support::near(pixel(target, 3, 3), {51, 102, 153, 204}, 1));
    // An unknown name fails in the constructor, before there is a pass that could be drawn with.
    EXPECT_THROW(ShaderProcessor("pass.vert", "absent.frag"), std::runtime_error);
}

// The clear before a pass is skipped only when the pass writes every pixel:
// a pass that may leave some must still leave them transparent black, never
// what the target held before.
TEST_F(ShaderProcessorTest, APassThatMayLeavePixelsClearsFirst)
{
    const std::string passVert = BuiltinShaders::getSource("pass.vert");
    // Halving the position pulls the quad away from the edges, so pixel (0, 0) is missed while (5,
    // 4), near the middle, is still drawn.
    const std::string halfQuadVert = R"(#version 150
in vec4 ciPosition;
in vec2 ciTexCoord0;
out highp vec2 texCoord0;
void main() { texCoord0 = ciTexCoord0; gl_Position = vec4(ciPosition.xy * 0.5, 0.0, 1.0); }
)";
    const std::string green = R"(#version 150
in vec2 texCoord0;
out vec4 outColor;
void main() { outColor = vec4(0.0, 1.0, 0.0, 1.0); }
)";
    // On a target 8 pixels wide this drops columns 0 to 3: pixel 5 has its centre at 5.5 / 8 =
    // 0.69 and stays, pixel 0 at 0.06 is discarded.
    const std::string greenRightHalf = R"(#version 150
in vec2 texCoord0;
out vec4 outColor;
void main() { if (texCoord0.x < 0.5) discard; outColor = vec4(0.0, 1.0, 0.0, 1.0); }
)";
    const Rgba8 drawn{0, 255, 0, 255}, cleared{0, 0, 0, 0};
    struct Case {
        const char* name;
        // The sources are held by reference, so the strings above must outlive the table.
        const std::string& vertex;
        const std::string& fragment;
        bool covers;
        Rgba8 corner; // pixel (0, 0), which only the full-screen quad reaches
    };
    const Case cases[] = {
        {"full-screen quad", passVert, green, true, drawn},
        {"fragment that discards", passVert, greenRightHalf, false, cleared},
        {"quad of half the size", halfQuadVert, green, false, cleared},
    };
    for (const auto& c : cases) {
        ShaderProcessor pass(renderer->CreateShaderFromSource(c.vertex, c.fragment));
        // The answer is asked for before the first pass, so it has to be known from the shader
        // alone and not from a draw.
        EXPECT_EQ(pass.coversTarget(), c.covers) << c.name;
        auto target = renderer->CreateFbo({8, 8});
        // The red fill is done with plain GL, outside the pass. Red in the corner afterwards would
        // mean that the old content survived; transparent black means that it was cleared.
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<OpenGLFbo&>(*target).getId());
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        pass.process(target);
        EXPECT_EQ(pixel(target, 0, 0), c.corner) << c.name;
        EXPECT_EQ(pixel(target, 5, 4), drawn) << c.name;
    }
}

// A pass within an area draws and clears only there, with the whole
// target's pixel coordinates; the next whole pass covers everything again.
TEST_F(ShaderProcessorTest, APassWithinAnAreaLeavesTheRestAsItWas)
{
    // The discard tests the target's own column. Counted from the left edge of the area below,
    // which starts at column 2, pixel 4 would be column 2 and vanish.
    const std::string greenFromColumn4 = R"(#version 150
in vec2 texCoord0;
out vec4 outColor;
void main() { if (gl_FragCoord.x < 4.0) discard; outColor = vec4(0.0, 1.0, 0.0, 1.0); }
)";
    ShaderProcessor pass(fromFragment(greenFromColumn4));
    auto target = renderer->CreateFbo({8, 8});
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<OpenGLFbo&>(*target).getId());
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The rectangle gives left, bottom, right and top, with the last two excluded: it holds
    // columns 2 to 5 and rows 3 and 4, which is why (5, 4) is drawn but (6, 4) and (4, 5) stay
    // red.
    pass.process(target, IntRect(2, 3, 6, 5));
    const Rgba8 red{255, 0, 0, 255}, green{0, 255, 0, 255}, cleared{0, 0, 0, 0};
    // Inside the area, columns 2 and 3 are discarded and so show the clear, and columns 4 and 5
    // show the draw. The red pixels lie just beyond each of its four sides, plus one far corner.
    const struct {
        int x, y;
        Rgba8 expected;
    } pixels[] = {{2, 3, cleared}, {3, 4, cleared}, {4, 3, green}, {5, 4, green}, {1, 3, red},
                  {6, 4, red},     {4, 2, red},     {4, 5, red},   {7, 7, red}};
    for (const auto& p : pixels)
        EXPECT_EQ(pixel(target, p.x, p.y), p.expected) << p.x << ", " << p.y;
    // The area belongs to that one call. Without it, (7, 7) is drawn, and (1, 3), which the shader
    // discards, loses its red to the clear.
    pass.process(target);
    EXPECT_EQ(pixel(target, 7, 7), green);
    EXPECT_EQ(pixel(target, 1, 3), cleared);
}

class BlendProcessorTest : public RendererTest {};

// Red over the top row (high y as GL has it), blue over the bottom one.
void quadFill(const std::shared_ptr<Fbo>& fbo)
{
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<OpenGLFbo&>(*fbo).getId());
    // glClear respects the scissor box, so two clears paint one row each without any shader.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 1, 2, 1);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 0, 2, 1);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Left on, the test would confine later draws and clears to the bottom row.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(BlendProcessorTest, CopyAddAndOverFollowTheAlphaRules)
{
    BlendProcessor blend;
    // With these values the alpha after opacity is 0.5 * 0.5 = 0.25. A plain copy gives colour 0.8
    // * 0.5 = 0.4 and alpha 0.25; the straight one multiplies both by 0.25 again, giving 0.1 and
    // 0.0625.
    const float c = 0.8f, a = 0.5f, o = 0.5f;
    const vec4 destination{0.2f, 0.4f, 0.6f, 1.0f};
    auto source = solidTexture({4, 4}, {c, c, c, a});
    struct Case {
        const char* what;
        std::function<void(const std::shared_ptr<Fbo>&)> draw;
        vec4 expected;
    };
    // Turns a blend method and its straight flag into a draw that needs only the target. The
    // processor and the source are captured by reference and must outlive the table of cases.
    auto fn = [&](auto member, bool straight) {
        return [&blend, &source, member, straight, o](const std::shared_ptr<Fbo>& t) {
            (blend.*member)(t, source, vec2{4, 4}, straight, o);
        };
    };
    using Member = void (BlendProcessor::*)(const std::shared_ptr<Fbo>&, const std::shared_ptr<Texture>&,
                                             const vec2&, bool, float);
    // The methods are overloaded, with a shorter form that takes no size, so their addresses need
    // this exact type to pick the overload; passing them directly to the generic lambda would not
    // compile.
    const Member copy = &BlendProcessor::copy, add = &BlendProcessor::add, over = &BlendProcessor::over;
    const float so = a * o; // the fragment's alpha after the opacity
    // For "over", the destination keeps 1 - 0.25 = 0.75 of itself: red is 0.4 + 0.2 * 0.75 = 0.55
    // and alpha 0.25 + 0.75 = 1. The straight form gives 0.1 + 0.15 = 0.25 for red and 0.0625 +
    // 0.75 = 0.8125 for alpha.
    const Case cases[] = {
        {"copy", fn(copy, false), {c * o, c * o, c * o, a * o}},
        {"copy straight: colour and alpha both times the squared alpha", fn(copy, true),
         {c * o * so, c * o * so, c * o * so, so * so}},
        // Float targets do not clamp, so the added alpha shows.
        {"add", fn(add, false), {0.2f + c * o, 0.4f + c * o, 0.6f + c * o, 1 + so}},
        {"add straight", fn(add, true), {0.2f + c * o * so, 0.4f + c * o * so, 0.6f + c * o * so, 1 + so * so}},
        {"over", fn(over, false),
         {c * o + 0.2f * (1 - so), c * o + 0.4f * (1 - so), c * o + 0.6f * (1 - so), so + (1 - so)}},
        {"over straight", fn(over, true),
         {c * o * so + 0.2f * (1 - so), c * o * so + 0.4f * (1 - so), c * o * so + 0.6f * (1 - so), so * so + (1 - so)}},
    };
    auto target = renderer->CreateFloatFbo({4, 4});
    for (const auto& cs : cases) {
        // Add and over read what is already in the target, so each case must start from the same
        // destination colour.
        glBindFramebuffer(GL_FRAMEBUFFER, idOf(target));
        glClearColor(destination.x, destination.y, destination.z, destination.w);
        glClear(GL_COLOR_BUFFER_BIT);
        cs.draw(target);
        const vec4 got = floatPixel(target, 2, 1);
        EXPECT_TRUE(nearVec(got, cs.expected)) << cs.what << ": " << describe(got) << " expected " << describe(cs.expected);
    }
}

TEST_F(BlendProcessorTest, SourceIsCentredAtItsSize)
{
    BlendProcessor blend;
    auto source = solidTexture({100, 50}, {1, 0, 0, 1});
    auto target = renderer->CreateFbo({200, 200});
    // State left by other drawing code does not narrow the draw or its clear.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    blend.copy(target, source, 1.0f);
    struct Case {
        int x, y;
        Rgba8 expected;
    };
    const Rgba8 red{255, 0, 0, 255}, clear{0, 0, 0, 0}, black{0, 0, 0, 255};
    // A source of 100 by 50 in a target of 200 by 200 starts at (200 - 100) / 2 = 50 and (200 -
    // 50) / 2 = 75, and ends at columns 149 and rows 124. The clear pixels sit one step outside
    // each side.
    const Case inside[] = {{50, 75, red}, {149, 124, red}, {100, 100, red}, {49, 100, clear},
                           {150, 100, clear}, {100, 74, clear}, {100, 125, clear}, {0, 0, clear}};
    for (const auto& c : inside)
        EXPECT_EQ(pixel(target, c.x, c.y), c.expected) << "copy " << c.x << "," << c.y;

    auto background = renderer->CreateFbo({200, 200});
    // Over keeps the destination where the source does not reach, and a new Fbo starts as opaque
    // black. The same table therefore applies, with black in place of the transparent pixels that
    // copy leaves.
    blend.over(background, source, 1.0f);
    for (const auto& c : inside)
        EXPECT_EQ(pixel(background, c.x, c.y), c.expected == clear ? black : red) << "over " << c.x << "," << c.y;

    // A size larger than the target is cut off at its edges.
    blend.copy(target, source, vec2{400, 400}, false, 1.0f);
    EXPECT_EQ(pixel(target, 0, 0), red);
    EXPECT_EQ(pixel(target, 199, 199), red);
}

TEST_F(BlendProcessorTest, FlippedAndRectangleSourcesComeOutUpright)
{
    // Rows from the top: a red top row over a blue bottom row.
    const uint8_t bgra[] = {0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    auto frame = renderer->CreateTexture(PixelFrame{bgra, 2, 2, 8});
    juce::Image image(juce::Image::ARGB, 2, 2, true);
    image.setPixelAt(0, 0, juce::Colours::red);
    image.setPixelAt(1, 0, juce::Colours::red);
    image.setPixelAt(0, 1, juce::Colours::blue);
    image.setPixelAt(1, 1, juce::Colours::blue);
    auto picture = renderer->CreateTextureFromImage(juce::Image::BitmapData(image, juce::Image::BitmapData::readOnly));
    // An Fbo texture drawn red at the top (high y), unflipped.
    auto drawn = renderer->CreateFbo({2, 2});
    drawn->clear();
    quadFill(drawn);

    BlendProcessor blend;
    auto target = renderer->CreateFbo({2, 2});
    const Rgba8 red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    // Rectangle, 2D, rectangle: each kind of source has its own program.
    for (const auto& source : {frame, picture, drawn->getTexture(), frame}) {
        // Every source must give the same upright result, although the uploaded ones start with
        // their top row and the drawn one has its top at high y. The first frame comes round again
        // at the end, to show that switching programs in between leaves nothing behind.
        blend.copy(target, source, 1.0f);
        EXPECT_EQ(pixel(target, 0, 1), red);
        EXPECT_EQ(pixel(target, 1, 0), blue);
    }
}

class PolygonProcessorTest : public RendererTest {};

TEST_F(PolygonProcessorTest, FillsTrianglesWithSquaredAlpha)
{
    PolygonProcessor polygons;
    auto target = renderer->CreateFloatFbo({4, 4});
    // The left half of the target, as two triangles.
    const std::vector<vec2> vertices = {{-1, -1}, {0, -1}, {0, 1}, {-1, 1}};
    // The two triangles share the diagonal from vertex 0 to vertex 2 and together fill columns 0
    // and 1.
    const std::vector<uint32_t> indices = {0, 1, 2, 0, 2, 3};
    struct Case {
        vec4 colour;
        vec4 inside;
    };
    // Colour is multiplied by alpha once, and alpha by itself: in the last case 0.8 * 0.25 = 0.2
    // and 0.25 * 0.25 = 0.0625. The background does not shine through, so the fill replaces the
    // pixels rather than mixing with them.
    const Case cases[] = {
        {{1, 1, 1, 1}, {1, 1, 1, 1}},
        {{1, 1, 1, 0.5f}, {0.5f, 0.5f, 0.5f, 0.25f}},
        {{0.8f, 0.4f, 0.2f, 0.25f}, {0.2f, 0.1f, 0.05f, 0.0625f}},
    };
    for (const auto& c : cases) {
        glBindFramebuffer(GL_FRAMEBUFFER, idOf(target));
        glClearColor(0.3f, 0.6f, 0.9f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        polygons.setColor(c.colour);
        polygons.draw(target, vertices, indices);
        EXPECT_TRUE(nearVec(floatPixel(target, 0, 0), c.inside)) << describe(floatPixel(target, 0, 0));
        EXPECT_TRUE(nearVec(floatPixel(target, 1, 3), c.inside));
        // Unlike a shader pass, a polygon draw does not clear first: the right half keeps the
        // background.
        EXPECT_TRUE(nearVec(floatPixel(target, 2, 0), {0.3f, 0.6f, 0.9f, 1}));
        EXPECT_TRUE(nearVec(floatPixel(target, 3, 3), {0.3f, 0.6f, 0.9f, 1}));
    }
    // No indices: nothing drawn.
    polygons.draw(target, vertices, {});
    // The target still holds the last case of the table, so its values are expected here
    // unchanged.
    EXPECT_TRUE(nearVec(floatPixel(target, 0, 0), {0.2f, 0.1f, 0.05f, 0.0625f}));
}

class DoubleBufferTest : public RendererTest {};

TEST_F(DoubleBufferTest, SwapsSidesAndNamesItself)
{
    DoubleBuffer first(8, 4, "", false);
    DoubleBuffer named(8, 4, "master", true);
    DoubleBuffer third(2, 2, "", false);
    // Ids are compared with the first one and not with fixed numbers, since buffers made earlier
    // in the same run use them up too. A buffer with a name takes an id just like an unnamed one.
    EXPECT_EQ(named.getId(), first.getId() + 1);
    EXPECT_EQ(third.getId(), first.getId() + 2);
    EXPECT_EQ(first.getName(), "unnamed " + std::to_string(first.getId()));
    EXPECT_EQ(named.getName(), "master");
    EXPECT_EQ(third.getName(), "unnamed " + std::to_string(third.getId()));
    EXPECT_FALSE(first.isFloat());
    EXPECT_TRUE(named.isFloat());
    EXPECT_EQ(first.getSize(), (ivec2{8, 4}));

    const auto a = first.fromBuffer(), b = first.toBuffer();
    EXPECT_NE(a, b);
    EXPECT_EQ(a->getSize(), (ivec2{8, 4}));
    // Both sides start as opaque black, so reading a buffer before anything is drawn gives a
    // defined picture.
    EXPECT_EQ(pixel(a, 7, 3), (Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(pixel(b, 0, 0), (Rgba8{0, 0, 0, 255}));
    // A swap only exchanges the roles of the two Fbos: the same pointers come back on the other
    // side, and a second swap restores the start.
    first.swap();
    EXPECT_EQ(first.fromBuffer(), b);
    EXPECT_EQ(first.toBuffer(), a);
    first.swap();
    EXPECT_EQ(first.fromBuffer(), a);
    EXPECT_EQ(first.toBuffer(), b);
}

} // namespace
