#pragma once
// A linked OpenGL program from a vertex and a fragment source, both run
// through the include preprocessor first. Owns its program. Main thread,
// context current.
//
// One program serves every processor made from the same sources (the
// renderer hands out the one it has, see OpenGLRenderer::program), so the
// values a program holds are not any one processor's: each pass sets its own
// through setUniform, which remembers what the program holds and sends only
// what differs.
#include "foundation/Vectors.h"
#include "renderer/Renderer.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrava::lumaweave {

struct QuadBuffers;

// A uniform value by its type, as a glUniform call sets it.
struct UniformValue {
    enum class Kind : uint8_t { Int, Float, Vec2, Vec3, Vec4, IVec2, IVec3, IVec4, Mat4 };
    Kind kind = Kind::Int;
    std::array<float, 16> floats{};
    std::array<int32_t, 4> ints{};

    static UniformValue of(int32_t v);
    static UniformValue of(float v);
    static UniformValue of(const vec2& v);
    static UniformValue of(const vec3& v);
    static UniformValue of(const vec4& v);
    static UniformValue of(const ivec2& v);
    static UniformValue of(const ivec3& v);
    static UniformValue of(const ivec4& v);
    static UniformValue matrix(const float (&m)[16]);
    bool operator==(const UniformValue& o) const { return kind == o.kind && floats == o.floats && ints == o.ints; }
    bool operator!=(const UniformValue& o) const { return !(*this == o); }
};

class OpenGLShader : public Shader {
public:
    // Tells the two-string constructors apart.
    enum class From { Names, Sources };

    // An active uniform as GL reports it (arrays under their "[0]" name).
    struct ActiveUniform {
        std::string name;
        int32_t location = -1;
        uint32_t type = 0; // GL_FLOAT_VEC4, GL_SAMPLER_2D...
        // A scalar or vector of floats, ints or bools: `initial` is what the
        // program held when linked (zero, or the source's initialiser).
        bool plain = false;
        UniformValue initial;
    };

    // Names: looked up in the built-in table; throws "Error finding vertex
    // shader <name>" / "Error finding fragment shader <name>" when absent.
    // Both: throws std::runtime_error with the preprocessor's message or the
    // GLSL compile or link log, leaving no GL objects behind.
    OpenGLShader(From from, const std::string& vertex, const std::string& fragment);
    ~OpenGLShader() override;

    OpenGLShader(const OpenGLShader&) = delete;
    OpenGLShader& operator=(const OpenGLShader&) = delete;

    uint32_t getProgram() const { return program; }
    // Whether a draw of the full-screen quad writes every pixel of the
    // viewport: the vertex shader is the built-in "pass.vert" (its quad
    // spans the viewport while its matrix is the identity) and the fragment
    // shader never discards. Anything else may leave pixels as they were.
    bool coversViewport() const { return covers; }
    // -1 when the program has no such active attribute or uniform.
    int32_t getAttribLocation(const std::string& name) const;
    int32_t getUniformLocation(const std::string& name) const;
    // Read once, when the program is linked.
    const std::vector<ActiveUniform>& activeUniforms() const { return uniforms; }

    // Makes the program current (through GlState).
    void use() const;
    // Sets a uniform of this program, which must be current, unless it holds
    // the value already. Location -1 is ignored.
    void setUniform(int32_t location, const UniformValue& value);
    // The full-screen quad of this program's processors (see quadOf).
    std::shared_ptr<QuadBuffers>& quadSlot() { return quad; }
    // Whether either source names it as a whole word: a uniform the compiler
    // dropped as unused is named, a misspelled one is not.
    bool names(const std::string& word) const;
    // The fragment shader's built-in name; "" for a program from sources.
    const std::string& getName() const { return fragmentName; }

private:
    void compile(const std::string& vertexSource, const std::string& fragmentSource);

    uint32_t vertexShader = 0;
    uint32_t fragmentShader = 0;
    uint32_t program = 0;
    bool covers = false;
    std::vector<ActiveUniform> uniforms;
    std::map<int32_t, UniformValue> held; // by location: what the program holds
    std::shared_ptr<QuadBuffers> quad;
    std::string sources; // both, expanded
    std::string fragmentName;
};

// The current renderer's program of these names or sources, made when it has
// none alive (see OpenGLRenderer::program). Throws as the constructor.
std::shared_ptr<OpenGLShader> sharedProgram(OpenGLShader::From from, const std::string& vertex,
                                            const std::string& fragment);

} // namespace kestrava::lumaweave
