#include "plugins/SinglePassEffect.h"

SinglePassEffect::SinglePassEffect(const std::string& fragmentShader) : shader("pass.vert", fragmentShader) {}

void SinglePassEffect::render(const kestrava::foundation::live::TransportState& transport,
                              std::shared_ptr<kestrava::lumaweave::Fbo> input,
                              std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap&)
{
    const ivec2 inputSize = input != nullptr ? input->getSize() : ivec2{};
    setUniforms(shader);
    shader.setUniform("texdim", inputSize);
    setFrameUniforms(shader, transport, inputSize);
    shader.setTexture("tex0", input != nullptr ? input->getTexture() : nullptr);
    shader.process(output);
}
