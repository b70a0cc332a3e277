/*
 * Checks the built-in shader table and the programs the renderer builds from it. The first tests
 * need no GL: they hold name lookup, the include map and the place of each version directive
 * against the table itself. The ShaderCreation tests compile real programs, by table name through
 * CreateShader or from text through CreateShaderFromSource, and read failures from the message of
 * the std::runtime_error thrown. The last one draws with such a program into a float target and
 * compares the pixels with the CPU formula.
 */
#include "RendererTest.h"

#include "renderer/BuiltinShaders.h"
#include "renderer/Helpers.h"
#include "renderer/OpenGLShader.h"
#include "renderer/Processors.h"

#include <stdexcept>

namespace {

using namespace kestrava::lumaweave;
using renderer_testing::RendererTest;

std::string firstLine(const std::string& text, int line)
{
    size_t start = 0;
    for (int i = 1; i < line; ++i)
        start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
}

TEST(BuiltinShaders, LookupsAreExactAndCaseSensitive)
{
    // Indices are places in the full table, also past entries not built in.
    const std::pair<const char*, int> places[] = {
        {"OpenGLBlendProcessorImpl.vert", 0}, {"pass.vert", 2},   {"bend.frag", 6},
        {"mask.frag", 26},                    {"hatch.frag", 41}, {"isfFallback.frag", 43},
        {"test.frag", 44},                    {"pass.frag", 46},  {"blendModeAlpha.frag", 47},
        {"blendModeVividLight.frag", 73},     {"hsl.glsl", 74},
    };
    for (const auto& [name, index] : places)
        EXPECT_EQ(BuiltinShaders::indexOf(name), index) << name;
    EXPECT_FALSE(BuiltinShaders::getSource("pass.vert").empty());
    // Each of these is close to a real name, so a lookup that folds case, trims spaces or accepts
    // a name without its extension fails here.
    for (const char* missing : {"Pass.vert", "pass.Vert", "pass", "pass.vert ", ""}) {
        EXPECT_EQ(BuiltinShaders::indexOf(missing), -1) << missing;
        EXPECT_EQ(BuiltinShaders::getSource(missing), "") << missing;
    }
}

TEST(BuiltinShaders, IncludeMapHoldsEveryEntry)
{
    const auto first = BuiltinShaders::getIncludeMap();
    EXPECT_EQ(first, BuiltinShaders::getIncludeMap());
    // Equal sizes also rule out duplicate names: two entries of one name would share a key and
    // leave the map smaller than the table.
    EXPECT_EQ(first.size(), BuiltinShaders::entries().size());
    for (const auto& entry : BuiltinShaders::entries())
        EXPECT_EQ(first.at(entry.name), entry.source);
}

TEST(BuiltinShaders, VersionDirectivesStandWhereTheLayoutSays)
{
    for (const auto& entry : BuiltinShaders::entries()) {
        const std::string name = entry.name;
        // This entry is text to be included after a shader's own #version line. GLSL allows that
        // directive only at the top, so a second one here would break whichever shader includes
        // it.
        if (name == "hsl.glsl") {
            EXPECT_EQ(std::string(entry.source).find("#version"), std::string::npos);
            continue;
        }
        // rfind with position 0 is a prefix test. Names beginning with "ft" have the directive on
        // their third line, the others on their first.
        const int line = name.rfind("ft", 0) == 0 ? 3 : 1;
        EXPECT_EQ(firstLine(entry.source, line), "#version 150") << name;
    }
    // The fluid passes, the test pattern and the copy pass are all there, in table order.
    const char* spare[] = {"ftAdvect.frag", "ftDiffuse.frag", "ftDivergence.frag", "ftJacobi.frag",
                           "ftSubstractGradient.frag", "ftVorticityFirstPass.frag", "ftVorticitySecondPass.frag",
                           "ftOpticalFlow.frag", "ftVelocityMask.frag", "ftAddForce.frag", "ftAddObstacle.frag",
                           "ftClampLength.frag", "ftDisplayScalar.frag", "ftLuminance.frag", "test.frag", "pass.frag"};
    // Each index must exceed the one before it, starting from the polygon shader's. A name that is
    // missing gives -1 and fails the same check.
    int previous = BuiltinShaders::indexOf("OpenGLPolygonProcessorImpl.frag");
    for (const char* name : spare) {
        const int index = BuiltinShaders::indexOf(name);
        EXPECT_GT(index, previous) << name;
        previous = index;
    }
    EXPECT_STREQ(BuiltinShaders::entries().back().name, "hsl.glsl");
}

class ShaderCreation : public RendererTest {};

TEST_F(ShaderCreation, EveryEntryCompilesWithItsVertexShader)
{
    for (const auto& entry : BuiltinShaders::entries()) {
        const std::string name = entry.name;
        // The length is tested first because size() - 5 is unsigned and would wrap for a shorter
        // name, making compare throw.
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".frag") != 0)
            continue;
        // Fragment shaders pair with the plain pass vertex shader, except those of the blend and
        // polygon processors, which have their own.
        std::string vertex = "pass.vert";
        if (name.rfind("OpenGLBlendProcessorImpl", 0) == 0)
            vertex = "OpenGLBlendProcessorImpl.vert";
        else if (name.rfind("OpenGLPolygonProcessorImpl", 0) == 0)
            vertex = "OpenGLPolygonProcessorImpl.vert";
        EXPECT_NO_THROW(renderer->CreateShader(vertex, name)) << name;
    }
}

TEST_F(ShaderCreation, MissingNamesAreReported)
{
    struct Case {
        const char *vertex, *fragment, *message;
    };
    // With both names missing the message speaks of the vertex shader, so that one is looked up
    // first.
    const Case cases[] = {
        {"pass.vert", "nothing.frag", "Error finding fragment shader nothing.frag"},
        {"nothing.vert", "nothing.frag", "Error finding vertex shader nothing.vert"},
        {"nothing.vert", "pass.frag", "Error finding vertex shader nothing.vert"},
    };
    for (const auto& c : cases) {
        try {
            renderer->CreateShader(c.vertex, c.fragment);
            ADD_FAILURE() << c.message << ": nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Live shader and program names among the first few thousand.
std::pair<int, int> liveGlObjects()
{
    int shaders = 0, programs = 0;
    // Counting starts at 1 because GL never gives an object the name 0. Shaders and programs draw
    // on one set of names, but each query answers only for its own kind.
    for (GLuint name = 1; name < 4096; ++name) {
        shaders += glIsShader(name) ? 1 : 0;
        programs += glIsProgram(name) ? 1 : 0;
    }
    return {shaders, programs};
}

TEST_F(ShaderCreation, CompileAndLinkErrorsThrowTheLogAndLeaveNothingBehind)
{
    const std::string vert = BuiltinShaders::getSource("pass.vert");
    // Valid by itself, so in the vertex case only the vertex stage can be at fault.
    const std::string goodFrag = "#version 150\nin vec2 texCoord0;\nout vec4 outColor;\nvoid main() { outColor = vec4(texCoord0, 0.0, 1.0); }\n";
    struct Case {
        const char* what;
        std::string vertex, fragment;
        const char* inMessage;
    };
    // In the third case both stages compile and only linking can see that texCoord0 has different
    // types, hence the variable's name in the expected log.
    const Case cases[] = {
        {"fragment syntax error", vert, "#version 150\nout vec4 outColor;\nvoid main() { outColor = vec4(1.0) }\n",
         "error"},
        {"vertex syntax error", "#version 150\nvoid main() { gl_Position = ; }\n", goodFrag, "error"},
        {"stage interfaces disagree",
         vert, "#version 150\nin vec3 texCoord0;\nout vec4 outColor;\nvoid main() { outColor = vec4(texCoord0, 1.0); }\n",
         "texCoord0"},
        {"unknown include", vert, "#version 150\n#include \"absent.glsl\"\n",
         "Failed to find source in provided includes map for include: absent.glsl"},
    };
    // Counted before the loop because the renderer may already own programs. Each failed build has
    // to come back to this number.
    const auto before = liveGlObjects();
    for (const auto& c : cases) {
        try {
            renderer->CreateShaderFromSource(c.vertex, c.fragment);
            ADD_FAILURE() << c.what << ": nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos) << c.what << ": " << e.what();
        }
        EXPECT_EQ(liveGlObjects(), before) << c.what;
    }
}

TEST_F(ShaderCreation, CompilerLineNumbersFollowTheUnexpandedSource)
{
    // The error stands on line 4 of the source as written, after an 85-line include.
    const std::string frag = "#version 150\n#include \"hsl.glsl\"\nout vec4 outColor;\nvoid main() { outColor = undefinedThing; }\n";
    try {
        renderer->CreateShaderFromSource(BuiltinShaders::getSource("pass.vert"), frag);
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("0:4("), std::string::npos) << e.what();
    }
}

TEST_F(ShaderCreation, HslIncludeMatchesTheProcessorFormula)
{
    const std::string frag = R"(#version 150
#include "hsl.glsl"
uniform vec3 hsl;
uniform int toHsl;
in vec2 texCoord0;
out vec4 outColor;
void main() { outColor = vec4(toHsl == 1 ? RGBToHSL(hsl) : HSLToRGB(hsl), 1.0); }
)";
    ShaderProcessor pass(renderer->CreateShaderFromSource(BuiltinShaders::getSource("pass.vert"), frag));
    // A float target is needed: 8-bit storage rounds by up to 1/510, about 0.002, far beyond the
    // 1e-5 allowed below.
    auto target = renderer->CreateFloatFbo({2, 2});
    // The last colour is a grey. No hue can be recovered from a grey, so it is given hue 0, the
    // value the way back must yield.
    const vec3 colours[] = {{0, 1, 0.5f}, {0.25f, 0.5f, 0.25f}, {0.8f, 0.3f, 0.6f}, {0, 0, 0.4f}};
    for (const vec3& c : colours) {
        pass.setUniform("toHsl", 0);
        pass.setUniform("hsl", c);
        pass.process(target);
        const vec3 expected = hslToRgb(c);
        EXPECT_TRUE(renderer_testing::nearVec(floatPixel(target, 1, 1), {expected.x, expected.y, expected.z, 1}))
            << c.x << " " << c.y << " " << c.z;
        // And back again.
        pass.setUniform("toHsl", 1);
        // The way back starts from the CPU result rather than the pixel just drawn, so an error in
        // one direction does not carry into the other.
        pass.setUniform("hsl", expected);
        pass.process(target);
        vec4 back = floatPixel(target, 1, 1);
        // Red may return as hue 0.99999, which becomes -0.00001 and lies within the 1e-4 allowed
        // around 0. The highest other hue tested is 0.8, so this leaves the rest alone.
        if (back.x > 0.99f)
            back.x -= 1.0f; // hue 1 is hue 0
        EXPECT_TRUE(renderer_testing::nearVec(back, {c.x, c.y, c.z, 1}, 1e-4f)) << back.x << " " << back.y << " " << back.z;
    }
}

} // namespace
