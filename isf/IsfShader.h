#pragma once
// An ISF shader translated to GLSL 1.50 (OpenGL 3.2 core): the JSON header
// comment is taken out and parsed (IsfMetaData), a uniform block declares the
// inputs and pass buffers, the ISF image macros are rewritten, and the code is
// put into fixed vertex and fragment templates whose names (PASSINDEX,
// RENDERSIZE, TIME, TIMEDELTA, FRAMEINDEX, DATE, BEAT, _<image>_imgSize ...)
// the Isf plugin sets when it renders.
//
// An IsfShader is built complete by its constructor, which also compiles the
// result once so that a broken shader fails when it is loaded, not when it is
// drawn; it is only read after. Main thread, with the renderer's context
// current (the constructor and createShader compile).
#include "isf/IsfMetaData.h"
#include "renderer/Renderer.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class IsfShader {
public:
    // Every pass is one more full draw each frame: files with more are refused.
    static constexpr size_t mostPasses = 32;

    // Throws std::runtime_error: "No MetaData present in ISF fragment shader",
    // "Error parsing metadata" (any header the format refuses), "ISF shader
    // has N passes, at most 32 are drawn", or the renderer's compile or link log.
    IsfShader(const std::string& vertexText, const std::string& fragmentText);

    // A newly compiled program on every call (a rare operation: once per load);
    // throws the renderer's error.
    std::shared_ptr<kestrava::lumaweave::Shader> createShader() const;
    std::shared_ptr<IsfMetaData> getMetaData() const { return metaData; }
    const std::string& getVertexSource() const { return vertexSource; }
    const std::string& getFragmentSource() const { return fragmentSource; }
    // Both sources under headings, for diagnostics.
    std::string dump() const;

private:
    std::shared_ptr<IsfMetaData> metaData;
    std::string vertexSource;
    std::string fragmentSource;
};

// The vertex text used when a shader has no ".vs" file.
extern const char* const isfDefaultVertexText;

// 1 when the texts use ISF version 1 names, else 2.
int32_t detectIsfVersion(const std::string& fragmentText, const std::string& vertexText);
// (header, code): the inside of the text's first C-style comment, without the
// stars that open and close it, and everything after the comment. Throws
// "No MetaData present in ISF fragment shader" when there is no complete comment.
std::pair<std::string, std::string> extractIsfHeader(const std::string& fragmentText);
// (vertex source, fragment source). Imported images are declared like image
// inputs, after them.
std::pair<std::string, std::string> generateIsfGlsl(const std::string& code, const std::string& vertexText,
                                                    const std::vector<std::shared_ptr<IsfInput>>& inputs,
                                                    const std::vector<IsfPass>& passes,
                                                    const std::vector<IsfImportedImage>& imported = {});
// IMG_THIS_PIXEL, IMG_THIS_NORM_PIXEL, IMG_PIXEL and IMG_NORM_PIXEL calls
// turned into texture look-ups; a call without a closing parenthesis, or one
// of the last two without a coordinate, is left as it is.
std::string rewriteIsfMacros(const std::string& code);
// The GLSL type of an input's uniform; "unknown" for an unknown type.
std::string isfInputGlslType(const IsfInput& input);
std::string isfImageUniforms(const std::string& name);
std::string isfImageVertexCode(const std::string& name);
