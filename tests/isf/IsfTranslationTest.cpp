// The translation of ISF files to GLSL 1.50: finding the header, the macros,
// the declarations and templates, and the test compile that refuses a broken
// shader at load time.
#include "isf/IsfShader.h"
#include "tests/renderer/RendererTest.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Builds a shader just to see whether its constructor accepts the two sources. A refusal gives the
// text of the std::runtime_error, success a fixed phrase, so callers can compare with one exact
// error, search a log, or only ask that something was thrown.
std::string thrown(const std::string& vertex, const std::string& fragment)
{
    try {
        IsfShader shader(vertex, fragment);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "nothing thrown";
}

// Adds nothing to the renderer fixture. The tests that construct an IsfShader run in it, since
// they compile GLSL; the header, macro and generation tests only handle strings and are plain
// TESTs.
class IsfTranslationTest : public renderer_testing::RendererTest {};

} // namespace

TEST(IsfHeader, TheHeaderIsTheWholeFirstComment)
{
    // What follows the comment comes back untouched, leading newline or space included. In the
    // star-run case the header loses the stars on both sides but keeps the two line breaks around
    // {}.
    const struct {
        const char* name;
        std::string file, header, code;
    } cases[] = {
        {"plain", "/*{\"INPUTS\": []}*/\nvoid main() {}", "{\"INPUTS\": []}", "\nvoid main() {}"},
        {"stars in the JSON belong to it", "/*{\"WIDTH\": \"$WIDTH*0.5\", \"DESCRIPTION\": \"a * b\"}*/x",
         "{\"WIDTH\": \"$WIDTH*0.5\", \"DESCRIPTION\": \"a * b\"}", "x"},
        {"opening and closing star runs are not", "/***\n{}\n***/code", "\n{}\n", "code"},
        {"blank lines before the comment", "\n\n  /*{}*/ main", "{}", " main"},
        {"only the first comment", "/*{}*/ a /* b */", "{}", " a /* b */"},
        {"an empty comment", "/**/rest", "", "rest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [header, code] = extractIsfHeader(c.file);
        EXPECT_EQ(header, c.header);
        EXPECT_EQ(code, c.code);
    }
    for (const char* noHeader : {"void main() {}", "/* never closed", "/*/"}) {
        SCOPED_TRACE(noHeader);
        EXPECT_THROW(extractIsfHeader(noHeader), std::runtime_error);
    }
}

TEST(IsfHeader, VersionOneIsToldByItsNames)
{
    // The names are looked for as plain text, so one in a comment counts as well. Which source
    // holds them matters: PERSISTENT_BUFFERS means version 1 in the fragment source but not in the
    // vertex source, where either vv_ name is enough. With no such name the answer is 2.
    const struct {
        const char* fragment;
        const char* vertex;
        int version;
    } cases[] = {
        {"/*{}*/ void main() {}", "", 2},
        {"/*{\"PERSISTENT_BUFFERS\": []}*/", "", 1},
        {"// uses vv_FragNormCoord in a comment", "", 1},
        {"", "vv_vertShaderInit();", 1},
        {"", "vec2 a = vv_FragNormCoord;", 1},
        {"", "PERSISTENT_BUFFERS", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fragment) + " | " + c.vertex);
        EXPECT_EQ(detectIsfVersion(c.fragment, c.vertex), c.version);
    }
}

TEST(IsfMacros, ImageMacrosBecomeTextureLookUps)
{
    // The image name is trimmed, as it is also built into names such as _a_imgRect, but the
    // coordinate keeps its white space: of the two blanks before uv, one is from the template and
    // one from the call. The added parentheses keep a sum whole; without them only vec2(1.0, 0.0)
    // would be divided by the size.
    const struct {
        const char* code;
        const char* rewritten;
    } cases[] = {
        {"IMG_THIS_PIXEL(inputImage)", "texture(inputImage, isf_FragNormCoord)"},
        {"IMG_THIS_NORM_PIXEL(inputImage)", "texture(inputImage, isf_FragNormCoord)"},
        {"IMG_NORM_PIXEL(inputImage, uv)",
         "VVSAMPLER_2DBYNORM(inputImage, _inputImage_imgRect, _inputImage_imgSize, _inputImage_flip,  uv)"},
        // Pixel coordinates are divided by the image's own size.
        {"IMG_PIXEL(img, gl_FragCoord.xy)", "texture(img, ( gl_FragCoord.xy) / _img_imgSize)"},
        // The whole argument, however nested, and whatever follows a call in it.
        {"IMG_PIXEL(img, vec2(x, y))", "texture(img, ( vec2(x, y)) / _img_imgSize)"},
        {"IMG_PIXEL(img, gl_FragCoord.xy + vec2(1.0, 0.0)).r",
         "texture(img, ( gl_FragCoord.xy + vec2(1.0, 0.0)) / _img_imgSize).r"},
        {"IMG_NORM_PIXEL( a ,f(b, c) * 2.0)", "VVSAMPLER_2DBYNORM(a, _a_imgRect, _a_imgSize, _a_flip, f(b, c) * 2.0)"},
        {"IMG_PIXEL(img,\n    uv)", "texture(img, (\n    uv) / _img_imgSize)"},
        {"mix(IMG_THIS_PIXEL(a), IMG_THIS_PIXEL(b), 0.5)",
         "mix(texture(a, isf_FragNormCoord), texture(b, isf_FragNormCoord), 0.5)"},
        // Left as written: no coordinate, never closed, part of a longer name.
        {"IMG_PIXEL(img)", "IMG_PIXEL(img)"},
        {"IMG_PIXEL(img, uv", "IMG_PIXEL(img, uv"},
        {"MY_IMG_PIXEL(img, uv)", "MY_IMG_PIXEL(img, uv)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(rewriteIsfMacros(c.code), c.rewritten);
    }
}

TEST(IsfGlsl, InputsAndPassTargetsAreDeclaredInBothStages)
{
    const IsfMetaData floatOnly("{\"INPUTS\": [{\"NAME\": \"amount\", \"TYPE\": \"float\"}]}", 2);
    // The order turns round here: the fragment text goes in first, but the vertex source comes out
    // first. Swapped names would still compile, as both are text.
    const auto [vertex, fragment] = generateIsfGlsl("\nvoid main() {}\n", isfDefaultVertexText, floatOnly.inputs,
                                                    floatOnly.passes);
    EXPECT_TRUE(contains(fragment, "out vec4 outColor;\n\nuniform float amount;\n\n\n\n// We don't need"));
    EXPECT_TRUE(contains(fragment, "\n\nvoid main() {}\n"));
    EXPECT_TRUE(contains(vertex, "uniform float amount;\n\n"));
    EXPECT_TRUE(contains(vertex, "void main() {\n  isf_vertShaderInit();\n}\n"));
    EXPECT_TRUE(contains(vertex, "\t\n\n}\n"));

    const IsfMetaData images("{\"INPUTS\": [{\"NAME\": \"inputImage\", \"TYPE\": \"image\"}],"
                             " \"PASSES\": [{\"TARGET\": \"bufferA\"}, {}]}",
                             2);
    const auto [imageVertex, imageFragment] = generateIsfGlsl("", isfDefaultVertexText, images.inputs, images.passes);
    for (const char* name : {"inputImage", "bufferA"}) {
        SCOPED_TRACE(name);
        const std::string n = name;
        // Both stages must name the coordinates alike, out in the vertex shader and in in the
        // fragment shader, because GLSL links them by name. A pass target gets the same set as an
        // image input, so the image macros find the names they need for it too.
        EXPECT_TRUE(contains(imageFragment, "uniform sampler2D " + n + ";\nuniform vec4 _" + n + "_imgRect;\n"
                                                "uniform vec2 _" + n + "_imgSize;\nuniform bool _" + n + "_flip;\n"
                                                "in vec2 _" + n + "_normTexCoord;\nin vec2 _" + n + "_texCoord;\n"));
        EXPECT_TRUE(contains(imageVertex, "out vec2 _" + n + "_normTexCoord;\nout vec2 _" + n + "_texCoord;\n"));
    }
    // An image input has its _texCoord worked out in the vertex shader; a pass target has it
    // declared but not assigned in this way.
    EXPECT_TRUE(contains(imageVertex, "_inputImage_texCoord = vec2("));
    EXPECT_FALSE(contains(imageVertex, "_bufferA_texCoord = vec2("));
}

TEST_F(IsfTranslationTest, ABrokenShaderIsRefusedWhenItIsTranslated)
{
    // A header that parses, so the GLSL cases below can fail only after the metadata was accepted.
    const std::string header = "/*{\"INPUTS\": [{\"NAME\": \"inputImage\", \"TYPE\": \"image\"}]}*/\n";
    // The licence case follows from taking only the first comment as the header: its text is no
    // JSON, and the good header after it is not looked at.
    const struct {
        const char* name;
        std::string vertex, fragment, error;
    } cases[] = {
        {"no comment", isfDefaultVertexText, "void main() {}", "No MetaData present in ISF fragment shader"},
        {"not JSON", isfDefaultVertexText, "/*{\"INPUTS\": [}*/ void main() {}", "Error parsing metadata"},
        {"the first comment is not the header", isfDefaultVertexText, "/* licence */ /*{\"INPUTS\": []}*/",
         "Error parsing metadata"},
        {"an unknown type", isfDefaultVertexText, "/*{\"INPUTS\": [{\"NAME\": \"a\", \"TYPE\": \"text\"}]}*/",
         "Error parsing metadata"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrown(c.vertex, c.fragment), c.error);
    }
    // GLSL errors carry the compiler's log, which names the culprit.
    EXPECT_TRUE(contains(thrown(isfDefaultVertexText, header + "void main() { gl_FragColor = undefinedThing; }"),
                         "undefinedThing"));
    // The fragment source is sound here, so the name in the log must come from compiling the
    // vertex stage.
    EXPECT_TRUE(contains(thrown("void main() { isf_vertShaderInit(); broken = 1; }", header + "void main() {}"), "broken"));
    // A pass target named like an input is declared twice.
    EXPECT_NE(thrown(isfDefaultVertexText, "/*{\"INPUTS\": [{\"NAME\": \"a\", \"TYPE\": \"image\"}], \"PASSES\": "
                                           "[{\"TARGET\": \"a\"}]}*/ void main() {}"),
              "nothing thrown");
}

TEST_F(IsfTranslationTest, AGoodShaderCompilesWithItsMetadata)
{
    const IsfShader shader(isfDefaultVertexText, "/*{\"DESCRIPTION\": \"a * b\", \"INPUTS\": [{\"NAME\": \"inputImage\", "
                                                 "\"TYPE\": \"image\"}], \"PASSES\": [{\"TARGET\": \"small\", "
                                                 "\"WIDTH\": \"$WIDTH*0.5\"}, {}]}*/\n"
                                                 "void main() {\n"
                                                 "  // varying in a comment\n"
                                                 "  gl_FragColor = IMG_THIS_PIXEL(inputImage) + IMG_PIXEL(small, gl_FragCoord.xy);\n"
                                                 "}\n");
    EXPECT_EQ(shader.getMetaData()->credit, "a * b");
    EXPECT_EQ(shader.getMetaData()->filterType, IsfFilter);
    // The width is kept as the text of its expression; no number is worked out at construction.
    EXPECT_EQ(shader.getMetaData()->passes.at(0).width, "$WIDTH*0.5");
    EXPECT_TRUE(contains(shader.getFragmentSource(), "outColor = texture(inputImage, isf_FragNormCoord)"));
    // The keyword varying is replaced as plain text, in comments too, so "varying in" turns into
    // "in in".
    EXPECT_TRUE(contains(shader.getFragmentSource(), "// in in a comment"));
    // One program per source while a holder keeps it.
    EXPECT_EQ(shader.createShader(), shader.createShader());
    EXPECT_TRUE(contains(shader.dump(), "*** Fragment *** \n#version 150"));
}
