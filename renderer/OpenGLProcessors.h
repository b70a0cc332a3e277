#pragma once
// The OpenGL back-ends of the three drawing processors. Made by OpenGLRenderer,
// owned by the processor fronts. Main thread, context current.
#include "renderer/OpenGLShader.h"
#include "renderer/Processors.h"
#include "renderer/Rect.h"

#include <map>
#include <set>

namespace kestrava::lumaweave {

// The full-screen quad as a four-vertex triangle strip: positions and 0-1
// texture coordinates, each in its own buffer.
struct QuadBuffers {
    uint32_t vertexArray = 0;
    uint32_t positionBuffer = 0;
    uint32_t texCoordBuffer = 0;

    QuadBuffers();
    ~QuadBuffers();
    QuadBuffers(const QuadBuffers&) = delete;
    QuadBuffers& operator=(const QuadBuffers&) = delete;

    // Feeds the buffers to these attribute locations; a location of -1 (an
    // input the program lacks or optimised away) is not fed.
    void attach(int32_t positionLocation, int32_t texCoordLocation);
    void draw() const;
};

// The quad fed to a program's attributes of these names, made with the
// program's first processor and shared by all its processors.
QuadBuffers& quadOf(OpenGLShader& shader, const char* positionName, const char* texCoordName);

class OpenGLShaderProcessorImpl : public ShaderProcessorImpl {
public:
    explicit OpenGLShaderProcessorImpl(const std::shared_ptr<Shader>& shader);

    void process(const std::shared_ptr<Fbo>& target, const std::optional<IntRect>& area) override;
    void setTexture(const std::string& name, const std::shared_ptr<Texture>& texture) override;
    void setUniform(const std::string& name, int32_t value) override;
    void setUniform(const std::string& name, float value) override;
    void setUniform(const std::string& name, const vec2& value) override;
    void setUniform(const std::string& name, const vec3& value) override;
    void setUniform(const std::string& name, const vec4& value) override;
    void setUniform(const std::string& name, const ivec2& value) override;
    void setUniform(const std::string& name, const ivec3& value) override;
    void setUniform(const std::string& name, const ivec4& value) override;
    std::vector<std::string> getUniformNames() const override;
    bool coversTarget() const override;

private:
    int32_t locationOf(const std::string& name) const;
    void store(const std::string& name, const UniformValue& value);

    std::shared_ptr<OpenGLShader> shader;
    std::map<std::string, int32_t> uniformLocations;
    std::map<int32_t, uint32_t> declaredTypes; // by location: GL_FLOAT_VEC4, GL_SAMPLER_2D...
    std::map<std::string, std::shared_ptr<Texture>> textures;
    // This processor's value of every uniform it may set, by location: what
    // a program of its own would hold (its initial value until set, the
    // identity matrix).
    // The program is shared, so the pass sets them all; only those the
    // program does not already hold reach GL.
    std::map<int32_t, UniformValue> values;
    // The program's sampler uniforms, by name.
    std::vector<std::string> samplers;
    // Names set without an active uniform, looked up in the sources once each.
    std::set<std::string> inactiveNames;
};

class OpenGLBlendProcessorImpl : public BlendProcessorImpl {
public:
    OpenGLBlendProcessorImpl();

    void copy(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source, const vec2& size,
              bool straightAlpha, float opacity) override;
    void add(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source, const vec2& size,
             bool straightAlpha, float opacity) override;
    void over(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source, const vec2& size,
              bool straightAlpha, float opacity) override;

private:
    // A program per kind of source and way of drawing. The two for blending
    // rectangle and 2D sources are built at once (sources switch between them
    // from frame to frame); the rest when first needed: decoded Hap planes
    // (sampling held inside the picture, Hap Q's scaled YCoCg turned into
    // colour), and copies over the whole target, drawn with blending off and
    // the source factor applied in the shader: blending against a target
    // that is replaced anyway would read every pixel of it for nothing.
    struct Program {
        std::shared_ptr<OpenGLShader> shader; // shared with every blend processor
        int32_t matrixLocation = -1, textureLocation = -1, offsetLocation = -1, scaleLocation = -1,
                opacityLocation = -1, boundsLocation = -1, straightLocation = -1;
    };
    struct Kind {
        bool rectangle = false, insidePlane = false, ycocg = false, replaces = false;
        int index() const { return (rectangle ? 1 : 0) | (insidePlane ? 2 : 0) | (ycocg ? 4 : 0) | (replaces ? 8 : 0); }
    };
    static void load(Program& program, const Kind& kind);
    Program& programFor(const Kind& kind);
    void draw(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source, const vec2& size,
              uint32_t sourceFactor, uint32_t destinationFactor, float opacity, bool clearFirst);

    std::unique_ptr<Program> programs[16]; // by Kind::index()
};

class OpenGLPolygonProcessorImpl : public PolygonProcessorImpl {
public:
    OpenGLPolygonProcessorImpl();
    ~OpenGLPolygonProcessorImpl() override;
    OpenGLPolygonProcessorImpl(const OpenGLPolygonProcessorImpl&) = delete;
    OpenGLPolygonProcessorImpl& operator=(const OpenGLPolygonProcessorImpl&) = delete;

    void draw(const std::shared_ptr<Fbo>& target, const std::vector<vec2>& vertices,
              const std::vector<uint32_t>& indices) override;

private:
    std::shared_ptr<OpenGLShader> shader;
    uint32_t vertexArray = 0;
    uint32_t vertexBuffer = 0;
    uint32_t indexBuffer = 0;
    int32_t colorLocation = -1;
    int32_t positionLocation = -1;
};

} // namespace kestrava::lumaweave
