/*
 * Runs one shader pass per frame, setting the held settings first, then the computed uniforms,
 * then the size and the ones that follow the frame, so a later step wins where two set the same
 * uniform.
 */
#include "plugins/SinglePassEffect.h"

#include <algorithm>

bool SinglePassEffect::usesUniform(const kestrava::lumaweave::ShaderProcessor& shader, const std::string& name)
{
    const auto names = shader.getUniformNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

void SinglePassEffect::render(const kestrava::foundation::live::TransportState& transport,
                              std::shared_ptr<kestrava::lumaweave::Fbo> input,
                              std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap&)
{
    // Without an input the pass still runs, with size {0, 0} and a null texture.
    const ivec2 inputSize = input != nullptr ? input->getSize() : ivec2{};
    held().setUniforms(shader);
    setUniforms(shader);
    if (takesSize)
        shader.setUniform("texdim", inputSize);
    setFrameUniforms(shader, transport, inputSize);
    shader.setTexture("tex0", input != nullptr ? input->getTexture() : nullptr);
    shader.process(output);
}
