#pragma once
// The common shape of the shader generators: an Instrument that ignores its
// notes and fills the whole output, every frame, with one pass of a built-in
// fragment shader (with "pass.vert"). The declared parameters that name a
// uniform set it before the pass; subclasses set the computed ones in
// setUniforms. Made and run on the main thread with the OpenGL context
// current; a shader error propagates out of the constructor.
#include "plugins/VideoPlugin.h"
#include "renderer/Processors.h"

#include <string>

class SinglePassGenerator : public Instrument {
public:
    bool coversOutput() const override { return shader.coversTarget(); }

protected:
    template <size_t N>
    SinglePassGenerator(const std::string& fragmentShader, const plugin_params::Spec (&parameters)[N])
        : Instrument(parameters), shader("pass.vert", fragmentShader)
    {
    }

    // Called once per render, after the declared uniforms; `outputSize` in pixels.
    virtual void setUniforms(kestrava::lumaweave::ShaderProcessor& shader, const ivec2& outputSize) = 0;

    void render(NoteList notes, const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap& images) override;

private:
    kestrava::lumaweave::ShaderProcessor shader;
};
