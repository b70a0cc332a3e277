// Sections: the fragment and vertex templates; the text helpers that find
// macro calls and their arguments; version detection and the JSON header;
// rewriting the ISF macros; the uniforms and vertex code of each input; the
// translated IsfShader.
#include "isf/IsfShader.h"

#include "renderer/Helpers.h"

#include <cctype>
#include <stdexcept>

using kestrava::lumaweave::Renderer;
using kestrava::lumaweave::Shader;

// Used in place of a vertex file, this only calls isf_vertShaderInit, whose prototype and body
// vertexTemplate supplies. That one call sets gl_Position and the coordinates that the fragment
// code reads.
const char* const isfDefaultVertexText = "void main() {\n  isf_vertShaderInit();\n}\n";

namespace {

// generateIsfGlsl fills the double-bracket placeholders. The order matters, as GLSL needs a name
// declared before its use: the uniforms come first, then the VVSAMPLER functions that rewritten
// IMG_NORM_PIXEL calls use, and the shader's own code last.
const std::string fragmentTemplate = "#version 150\n"
                                     "\n"
                                     "precision highp float;\n"
                                     "precision highp int;\n"
                                     "\n"
                                     "uniform int PASSINDEX;\n"
                                     "uniform vec2 RENDERSIZE;\n"
                                     "in vec2 isf_FragNormCoord;\n"
                                     "in vec2 isf_fragCoord;\n"
                                     "uniform float TIME;\n"
                                     "uniform float TIMEDELTA;\n"
                                     "uniform int FRAMEINDEX;\n"
                                     "uniform vec4 DATE;\n"
                                     "uniform float BEAT;\n"
                                     "\n"
                                     "out vec4 outColor;\n"
                                     "\n"
                                     "[[uniforms]]\n"
                                     "\n"
                                     "// We don't need 2DRect functions since we control all inputs.  Don't need flip either, but leaving for consistency sake.\n"
                                     "vec4 VVSAMPLER_2DBYPIXEL(sampler2D sampler, vec4 samplerImgRect, vec2 samplerImgSize, bool samplerFlip, vec2 loc) {\n"
                                     "  return (samplerFlip)\n"
                                     "\t? texture   (sampler,vec2(((loc.x/samplerImgSize.x*samplerImgRect.z)+samplerImgRect.x), (samplerImgRect.w-(loc.y/samplerImgSize.y*samplerImgRect.w)+samplerImgRect.y)))\n"
                                     "\t: texture   (sampler,vec2(((loc.x/samplerImgSize.x*samplerImgRect.z)+samplerImgRect.x), ((loc.y/samplerImgSize.y*samplerImgRect.w)+samplerImgRect.y)));\n"
                                     "}\n"
                                     "vec4 VVSAMPLER_2DBYNORM(sampler2D sampler, vec4 samplerImgRect, vec2 samplerImgSize, bool samplerFlip, vec2 normLoc)  {\n"
                                     "  vec4    returnMe = VVSAMPLER_2DBYPIXEL(   sampler,samplerImgRect,samplerImgSize,samplerFlip,vec2(normLoc.x*samplerImgSize.x, normLoc.y*samplerImgSize.y));\n"
                                     "  return returnMe;\n"
                                     "}\n"
                                     "\n"
                                     "[[main]]\n";

// The prototype near the top lets the shader's main, put in at [[main]], call isf_vertShaderInit
// before its body appears. [[functions]] lies inside that body, after isf_FragNormCoord and
// isf_fragCoord are set, because the image code put there reads both. A vertex text that never
// calls isf_vertShaderInit leaves all of these outputs unset.
const std::string vertexTemplate = "#version 150\n"
                                   "\n"
                                   "precision highp float;\n"
                                   "precision highp int;\n"
                                   "void isf_vertShaderInit();\n"
                                   "\n"
                                   "uniform mat4    ciModelViewProjection;\n"
                                   "in vec4         ciPosition;\n"
                                   "in vec2         ciTexCoord0;\n"
                                   "\n"
                                   "uniform int     PASSINDEX;\n"
                                   "uniform vec2    RENDERSIZE;\n"
                                   "out vec2    isf_FragNormCoord; // 0..1\n"
                                   "out vec2    isf_fragCoord; // Pixel Space\n"
                                   "\n"
                                   "[[uniforms]]\n"
                                   "\n"
                                   "[[main]]\n"
                                   "void isf_vertShaderInit(void)  {\n"
                                   "\tgl_Position = ciModelViewProjection * ciPosition;\n"
                                   "\n"
                                   "\tisf_FragNormCoord = ciTexCoord0;\n"
                                   "\tisf_fragCoord = floor(isf_FragNormCoord * RENDERSIZE);\n"
                                   "\t[[functions]]\n"
                                   "}\n";

const std::string imageVertexTemplate =
    "_[[name]]_texCoord = vec2(((isf_fragCoord.x / _[[name]]_imgSize.x * _[[name]]_imgRect.z) + _[[name]]_imgRect.x),\n"
    "          (isf_fragCoord.y / _[[name]]_imgSize.y * _[[name]]_imgRect.w) + _[[name]]_imgRect.y);\n"
    "\n"
    "_[[name]]_normTexCoord = vec2((((isf_FragNormCoord.x * _[[name]]_imgSize.x) / _[[name]]_imgSize.x * _[[name]]_imgRect.z) + _[[name]]_imgRect.x),\n"
    "          ((isf_FragNormCoord.y * _[[name]]_imgSize.y) / _[[name]]_imgSize.y * _[[name]]_imgRect.w) + _[[name]]_imgRect.y);";

bool isIdentifierChar(char c)
{
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 127, such as those of UTF-8 text in a shader's comments.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of nothing but white space gives an empty string. Without this test substr would start
    // at npos and throw std::out_of_range.
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The position of the parenthesis that closes the one just before `from`, or npos.
size_t closingParenthesis(const std::string& text, size_t from)
{
    // Counting starts at 1 for the parenthesis already passed. In "a, vec2(b))" the depth goes to
    // 2 at vec2, back to 1 after b and to 0 at the last character, whose position is returned.
    int depth = 1;
    for (size_t i = from; i < text.size(); ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')' && --depth == 0)
            return i;
    }
    return std::string::npos;
}

// The first comma outside parentheses and brackets, or npos.
size_t topLevelComma(const std::string& text)
{
    // Commas at a greater depth belong to an inner call or index. For "pick(a, b), uv" the comma
    // at 6 is passed over and 10 is returned.
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(' || c == '[')
            ++depth;
        else if (c == ')' || c == ']')
            --depth;
        else if (c == ',' && depth == 0)
            return i;
    }
    return std::string::npos;
}

// Replaces every call of `macro` (a whole word followed by "(") with what
// `replace` makes of its argument text; a call the function declines (empty
// result) or that is never closed stays as written. Arguments are scanned
// with their parentheses balanced, so nested calls and calls across lines
// keep their whole argument.
template <typename Replace>
std::string rewriteCalls(const std::string& code, const std::string& macro, Replace replace)
{
    // With the parenthesis in the search text, a longer name that merely starts with the macro's
    // name does not match. The character before the match is tested separately below.
    const std::string opening = macro + "(";
    std::string out;
    // Everything in `code` before `copied` is already in `out`, rewritten where needed. It moves
    // only when a call is replaced, so a declined call stays in the pending stretch and is later
    // copied unchanged.
    size_t copied = 0;
    size_t at = code.find(opening);
    while (at != std::string::npos) {
        const size_t argument = at + opening.size();
        // Keeps a name that merely ends in the macro's name, such as MY_IMG_PIXEL, from being
        // rewritten. The test for position 0 comes first because there is no character before it.
        const bool wholeWord = at == 0 || !isIdentifierChar(code[at - 1]);
        const size_t close = wholeWord ? closingParenthesis(code, argument) : std::string::npos;
        std::string replacement;
        if (close != std::string::npos)
            replacement = replace(code.substr(argument, close - argument));
        if (!replacement.empty()) {
            out.append(code, copied, at - copied);
            out += replacement;
            copied = close + 1;
            at = code.find(opening, copied);
        } else {
            // After a declined call the search goes on just inside its parenthesis, not behind its
            // end, so calls within its argument are still found. The position grows each time,
            // which ends the loop.
            at = code.find(opening, argument);
        }
    }
    // Adds what follows the last replaced call. When nothing was replaced, `copied` is still 0 and
    // this is the whole text.
    out.append(code, copied, std::string::npos);
    return out;
}

// (image, coordinate) of a two-argument macro; an empty image when there is no coordinate.
std::pair<std::string, std::string> imageAndCoordinate(const std::string& argument)
{
    const size_t comma = topLevelComma(argument);
    if (comma == std::string::npos)
        return {};
    // The image name is trimmed because it is also joined into uniform names: a space left in it
    // would break _<image>_imgSize in two. The coordinate is only pasted in as an expression,
    // where spaces do no harm.
    return {trimmed(argument.substr(0, comma)), argument.substr(comma + 1)};
}

// Builds the declarations that both the vertex and the fragment source receive, so that a uniform
// has the same type in both, which linking requires. A pass without a target has no buffer to read
// back and gets no sampler.
std::string uniformBlock(const std::vector<std::shared_ptr<IsfInput>>& inputs, const std::vector<IsfPass>& passes,
                         const std::vector<IsfImportedImage>& imported)
{
    std::string block;
    for (const auto& input : inputs) {
        block += "uniform " + isfInputGlslType(*input) + " " + input->name + ";\n";
        if (input->type == IsfInputTypeImage)
            block += isfImageUniforms(input->name);
    }
    for (const auto& image : imported)
        block += "uniform sampler2D " + image.name + ";\n" + isfImageUniforms(image.name);
    block += "\n";
    for (const auto& pass : passes)
        if (!pass.target.empty())
            block += "uniform sampler2D " + pass.target + ";\n" + isfImageUniforms(pass.target);
    return block;
}

} // namespace

// One version 1 name in either text is enough. The fragment text must still have its header, since
// PERSISTENT_BUFFERS may stand in the JSON rather than in the code.
int32_t detectIsfVersion(const std::string& fragmentText, const std::string& vertexText)
{
    const bool version1 = fragmentText.find("PERSISTENT_BUFFERS") != std::string::npos
                          || fragmentText.find("vv_FragNormCoord") != std::string::npos
                          || vertexText.find("vv_vertShaderInit") != std::string::npos
                          || vertexText.find("vv_FragNormCoord") != std::string::npos;
    return version1 ? 1 : 2;
}

std::pair<std::string, std::string> extractIsfHeader(const std::string& fragmentText)
{
    const size_t open = fragmentText.find("/*");
    // When there is no opening, `close` takes over its npos, so the one test below covers both a
    // missing and an unfinished comment. Searching from open + 2 keeps the star of the opening
    // from also counting as part of the end.
    const size_t close = open == std::string::npos ? open : fragmentText.find("*/", open + 2);
    if (close == std::string::npos)
        throw std::runtime_error("No MetaData present in ISF fragment shader");
    // The whole comment is the header: stars inside the JSON (a pass WIDTH
    // of "$WIDTH*0.5", a description) belong to it.
    size_t first = open + 2;
    while (first < close && fragmentText[first] == '*')
        ++first;
    size_t last = close;
    while (last > first && fragmentText[last - 1] == '*')
        --last;
    return {fragmentText.substr(first, last - first), fragmentText.substr(close + 2)};
}

// Each macro is handled in its own run over the previous run's result, so different macros can be
// nested. In IMG_PIXEL(a, IMG_THIS_PIXEL(b).xy) the inner call becomes texture(b,
// isf_FragNormCoord) first, and the IMG_PIXEL run then takes that text as part of its coordinate.
std::string rewriteIsfMacros(const std::string& code)
{
    auto normalised = [](const std::string& argument) { return "texture(" + argument + ", isf_FragNormCoord)"; };
    std::string text = rewriteCalls(code, "IMG_THIS_PIXEL", normalised);
    text = rewriteCalls(text, "IMG_THIS_NORM_PIXEL", normalised);
    // Pixel coordinates are the image's own: divide by its size, not the
    // pass's, or an image of another size is read at the wrong place.
    text = rewriteCalls(text, "IMG_PIXEL", [](const std::string& argument) {
        const auto [image, coordinate] = imageAndCoordinate(argument);
        // The parentheses make the division apply to the whole coordinate: with "p + q" only q
        // would be divided otherwise. Pixel 150 of an image 300 wide is read at 0.5. The empty
        // string tells rewriteCalls to leave the call alone.
        return image.empty() ? std::string() : "texture(" + image + ", (" + coordinate + ") / _" + image + "_imgSize)";
    });
    return rewriteCalls(text, "IMG_NORM_PIXEL", [](const std::string& argument) {
        const auto [image, coordinate] = imageAndCoordinate(argument);
        if (image.empty())
            return std::string();
        // This goes through the template's function instead of a plain texture call, so that the
        // image's rect and flip are applied to the coordinate.
        return "VVSAMPLER_2DBYNORM(" + image + ", _" + image + "_imgRect, _" + image + "_imgSize, _" + image
               + "_flip, " + coordinate + ")";
    });
}

std::string isfInputGlslType(const IsfInput& input)
{
    switch (input.type) {
    case IsfInputTypeFloat: return "float";
    case IsfInputTypeImage: return "sampler2D";
    case IsfInputTypeBool:
    case IsfInputTypeEvent: return "bool";
    case IsfInputTypeLong: return "int";
    case IsfInputTypeColor: return "vec4";
    case IsfInputTypePoint2D: return "vec2";
    case IsfInputTypeUnknown: break;
    }
    // No GLSL type has this name, so a uniform declared with it makes the compilation fail.
    return "unknown";
}

// The varying lines are written the same for both stages; generateIsfGlsl later turns them into
// out for the vertex source and in for the fragment source. The names must match those that
// rewriteIsfMacros and imageVertexTemplate build.
std::string isfImageUniforms(const std::string& name)
{
    return "uniform vec4 _" + name + "_imgRect;\n" + "uniform vec2 _" + name + "_imgSize;\n" + "uniform bool _" + name
           + "_flip;\n" + "varying vec2 _" + name + "_normTexCoord;\n" + "varying vec2 _" + name + "_texCoord;\n"
           + "\n";
}

std::string isfImageVertexCode(const std::string& name)
{
    return replaceAll(imageVertexTemplate, "[[name]]", name);
}

std::pair<std::string, std::string> generateIsfGlsl(const std::string& code, const std::string& vertexText,
                                                    const std::vector<std::shared_ptr<IsfInput>>& inputs,
                                                    const std::vector<IsfPass>& passes,
                                                    const std::vector<IsfImportedImage>& imported)
{
    const std::string uniforms = uniformBlock(inputs, passes, imported);

    std::string fragment = replaceAll(fragmentTemplate, "[[uniforms]]", uniforms);
    fragment = replaceAll(fragment, "[[main]]", rewriteIsfMacros(code));
    // The keywords are replaced only after the uniform block and the shader's code are in place,
    // so both are converted. gl_FragColor becomes outColor, the output that the template declares.
    fragment = replaceAll(fragment, "attribute", "in");
    fragment = replaceAll(fragment, "varying", "in");
    fragment = replaceAll(fragment, "gl_FragColor", "outColor");

    std::string imageCode = "\n";
    for (const auto& input : inputs)
        if (input->type == IsfInputTypeImage)
            imageCode += isfImageVertexCode(input->name) + "\n";
    for (const auto& image : imported)
        imageCode += isfImageVertexCode(image.name) + "\n";
    std::string vertex = replaceAll(vertexTemplate, "[[uniforms]]", uniforms);
    vertex = replaceAll(vertex, "[[main]]", vertexText);
    vertex = replaceAll(vertex, "[[functions]]", imageCode);
    vertex = replaceAll(vertex, "attribute", "in");
    // Here varying means an output, the other end of the fragment source's in. The image code was
    // filled in before this, and it assigns to these outputs.
    vertex = replaceAll(vertex, "varying", "out");
    return {vertex, fragment};
}

IsfShader::IsfShader(const std::string& vertexText, const std::string& fragmentText)
{
    // The version is read from the complete texts before the header is split off, because the
    // metadata parser needs it and its signs may be in the header.
    const int32_t version = detectIsfVersion(fragmentText, vertexText);
    const auto [header, code] = extractIsfHeader(fragmentText);
    try {
        // Whatever the parser throws is replaced by one fixed message, so callers need to handle
        // only std::runtime_error from this step.
        metaData = std::make_shared<IsfMetaData>(header, version);
    } catch (...) {
        throw std::runtime_error("Error parsing metadata");
    }
    // Checked before any source is generated or compiled: 32 passes are accepted, 33 are refused.
    if (metaData->passes.size() > mostPasses)
        throw std::runtime_error("ISF shader has " + std::to_string(metaData->passes.size()) + " passes, at most "
                                 + std::to_string(mostPasses) + " are drawn");
    std::tie(vertexSource, fragmentSource) = generateIsfGlsl(code, vertexText, metaData->inputs, metaData->passes,
                                                               metaData->imported);
    // The program is dropped at once; only the check counts. If compiling throws, the constructor
    // fails and no IsfShader with broken sources comes into being.
    createShader();
}

std::shared_ptr<Shader> IsfShader::createShader() const
{
    Renderer* renderer = Renderer::get();
    if (renderer == nullptr)
        throw std::runtime_error("No renderer to compile the ISF shader with");
    return renderer->CreateShaderFromSource(vertexSource, fragmentSource);
}

std::string IsfShader::dump() const
{
    return "\n*** Vertex *** \n" + vertexSource + "\n*** Fragment *** \n" + fragmentSource + "\n";
}
