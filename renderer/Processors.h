#pragma once
// The three drawing front-ends and their back-end interfaces:
// - ShaderProcessor: one full-screen pass of a program into a target, with
//   named uniforms and named textures; the pass overwrites the whole target.
// - BlendProcessor: one texture, centred and scaled to a size, copied, added or
//   laid over a target with an opacity.
// - PolygonProcessor: indexed triangles filled with one colour.
// A front owns its back-end (made by the current Renderer) and is not copied.
// Processors compile their shaders when made, so they are made once and kept.
// A draw may leave its framebuffer, program, textures and blending bound or
// unbind them; every draw sets the state it relies on, through GlState (which
// skips what a frame has already set). Setting a uniform, texture or colour
// touches no GL state: the values are kept by the processor and reach GL in
// its next draw, while its program is bound. Processors of the same shader
// share one program, so a value lives in the processor, not in the program.
// Main thread, renderer's context current.
#include "foundation/Vectors.h"
#include "renderer/Renderer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrava::lumaweave {

class ShaderProcessorImpl {
public:
    virtual ~ShaderProcessorImpl() = default;
    // The whole target, or only `area` of it.
    virtual void process(const std::shared_ptr<Fbo>& target, const std::optional<IntRect>& area) = 0;
    virtual void setTexture(const std::string& name, const std::shared_ptr<Texture>& texture) = 0;
    virtual void setUniform(const std::string& name, int32_t value) = 0;
    virtual void setUniform(const std::string& name, float value) = 0;
    virtual void setUniform(const std::string& name, const vec2& value) = 0;
    virtual void setUniform(const std::string& name, const vec3& value) = 0;
    virtual void setUniform(const std::string& name, const vec4& value) = 0;
    virtual void setUniform(const std::string& name, const ivec2& value) = 0;
    virtual void setUniform(const std::string& name, const ivec3& value) = 0;
    virtual void setUniform(const std::string& name, const ivec4& value) = 0;
    virtual std::vector<std::string> getUniformNames() const = 0;
    virtual bool coversTarget() const = 0;
};

class BlendProcessorImpl {
public:
    virtual ~BlendProcessorImpl() = default;
    virtual void copy(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source, const vec2& size,
                      bool straightAlpha, float opacity) = 0;
    virtual void add(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source, const vec2& size,
                     bool straightAlpha, float opacity) = 0;
    virtual void over(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source, const vec2& size,
                      bool straightAlpha, float opacity) = 0;
};

class PolygonProcessorImpl {
public:
    virtual ~PolygonProcessorImpl() = default;
    virtual void draw(const std::shared_ptr<Fbo>& target, const std::vector<vec2>& vertices,
                      const std::vector<uint32_t>& indices) = 0;

    vec4 color{1, 1, 1, 1};
};

class ShaderProcessor {
public:
    // A program from two built-in names; shader errors propagate (std::runtime_error).
    ShaderProcessor(const std::string& vertexName, const std::string& fragmentName);
    explicit ShaderProcessor(const std::shared_ptr<Shader>& shader);
    ShaderProcessor(const ShaderProcessor&) = delete;
    ShaderProcessor& operator=(const ShaderProcessor&) = delete;

    // Draws the program over the target without blending, on a target first
    // cleared to transparent black unless the pass writes every pixel
    // (coversTarget); stored textures go to units 0, 1, ... in name order,
    // and each sampler of the program with none stored gets an empty unit
    // after those (it samples black).
    void process(const std::shared_ptr<Fbo>& target) { impl->process(target, std::nullopt); }
    // The same pass cut down to `area` of the target (its clear too): the
    // rest keeps what it holds, and pixel coordinates are those of the whole
    // target. For drawing a few pixels of a pass to learn what it costs.
    void process(const std::shared_ptr<Fbo>& target, const IntRect& area) { impl->process(target, area); }
    // Whether process writes every pixel of its target whatever was there:
    // the full-screen pass vertex shader with a fragment shader that never
    // discards. A caller may then skip clearing the target first.
    bool coversTarget() const { return impl->coversTarget(); }
    // Replaces any texture stored under the name; kept alive by the processor.
    void setTexture(const std::string& name, const std::shared_ptr<Texture>& texture) { impl->setTexture(name, texture); }
    // Kept by the processor until set again and set at each process (the
    // program is shared with other processors of the same shader); until
    // set, a uniform holds what the source gives it (zero unless it has an
    // initialiser). A name the program lacks is ignored, and so is a value
    // GL would refuse for the uniform's declared type (a float for a
    // sampler, a vec4 or a matrix), which would only raise a GL error. With
    // undeclared-uniform warnings on, a name the sources never mention (a
    // misspelling, not a uniform the compiler dropped) is logged once per
    // processor.
    void setUniform(const std::string& name, int32_t value) { impl->setUniform(name, value); }
    void setUniform(const std::string& name, float value) { impl->setUniform(name, value); }
    void setUniform(const std::string& name, const vec2& value) { impl->setUniform(name, value); }
    void setUniform(const std::string& name, const vec3& value) { impl->setUniform(name, value); }
    void setUniform(const std::string& name, const vec4& value) { impl->setUniform(name, value); }
    void setUniform(const std::string& name, const ivec2& value) { impl->setUniform(name, value); }
    void setUniform(const std::string& name, const ivec3& value) { impl->setUniform(name, value); }
    void setUniform(const std::string& name, const ivec4& value) { impl->setUniform(name, value); }
    // The program's active uniforms, sorted by name.
    std::vector<std::string> getUniformNames() const { return impl->getUniformNames(); }

    // On in debug builds; tests turn it on. Main thread.
    static void setUndeclaredUniformWarnings(bool on);
    static bool undeclaredUniformWarnings();

private:
    std::unique_ptr<ShaderProcessorImpl> impl;
};

class BlendProcessor {
public:
    BlendProcessor();
    BlendProcessor(const BlendProcessor&) = delete;
    BlendProcessor& operator=(const BlendProcessor&) = delete;

    // `size` in pixels, centred in the target. straightAlpha: the source's
    // colour is not yet multiplied by its alpha (movie and image frames).
    // copy clears the target first and adds; add adds; over lays the source
    // over what is there.
    void copy(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source, const vec2& size,
              bool straightAlpha, float opacity)
    {
        impl->copy(target, source, size, straightAlpha, opacity);
    }
    void add(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source, const vec2& size,
             bool straightAlpha, float opacity)
    {
        impl->add(target, source, size, straightAlpha, opacity);
    }
    void over(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source, const vec2& size,
              bool straightAlpha, float opacity)
    {
        impl->over(target, source, size, straightAlpha, opacity);
    }
    // At the source's own size, premultiplied.
    void copy(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source, float opacity);
    void add(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source, float opacity);
    void over(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source, float opacity);

private:
    std::unique_ptr<BlendProcessorImpl> impl;
};

class PolygonProcessor {
public:
    PolygonProcessor();
    PolygonProcessor(const PolygonProcessor&) = delete;
    PolygonProcessor& operator=(const PolygonProcessor&) = delete;

    // Opaque white until set.
    void setColor(const vec4& rgba) { impl->color = rgba; }
    // Vertices in clip coordinates ((-1, -1) bottom-left), three indices per
    // triangle. Covered pixels become (colour x alpha, alpha x alpha); the rest
    // of the target is untouched.
    void draw(const std::shared_ptr<Fbo>& target, const std::vector<vec2>& vertices, const std::vector<uint32_t>& indices)
    {
        impl->draw(target, vertices, indices);
    }

private:
    std::unique_ptr<PolygonProcessorImpl> impl;
};

} // namespace kestrava::lumaweave
