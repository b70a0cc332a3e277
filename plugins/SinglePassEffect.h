#pragma once
// The common shape of most built-in effects: one full-screen pass of a
// built-in fragment shader (with "pass.vert") from the input picture to the
// output. The declared parameters that name a uniform set it before the pass;
// subclasses set the computed ones in setUniforms. The input's size goes to
// "texdim" for the shaders that declare it. The pass overwrites every output
// pixel. Made and run on the main thread with the OpenGL context current; a
// shader error propagates out of the constructor.
#include "plugins/VideoPlugin.h"
#include "renderer/Processors.h"

#include <string>

class SinglePassEffect : public Effect {
protected:
    template <size_t N>
    SinglePassEffect(const std::string& fragmentShader, const plugin_params::Spec (&parameters)[N])
        : Effect(parameters), shader("pass.vert", fragmentShader), takesSize(usesUniform(shader, "texdim"))
    {
    }

    // Uniforms computed from the held settings. Nothing by default.
    virtual void setUniforms(kestrava::lumaweave::ShaderProcessor&) {}
    // Uniforms that follow the frame rather than the device: the transport
    // and the input's size ({0, 0} without an input). Nothing by default.
    virtual void setFrameUniforms(kestrava::lumaweave::ShaderProcessor&,
                                  const kestrava::foundation::live::TransportState&, const ivec2& /*inputSize*/)
    {
    }

    // A missing input samples as black.
    void render(const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                const ImageMap& images) override;

private:
    static bool usesUniform(const kestrava::lumaweave::ShaderProcessor& shader, const std::string& name);

    kestrava::lumaweave::ShaderProcessor shader;
    const bool takesSize;
};
