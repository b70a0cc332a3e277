#include "plugins/SinglePassEffect.h"

SinglePassEffect::SinglePassEffect(const std::string& fragmentShader) : shader("pass.vert", fragmentShader) {}

void SinglePassEffect::render(const kestrava::foundation::live::TransportState&,
                              std::shared_ptr<kestrava::lumaweave::Fbo> input,
                              std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap&)
{
    setUniforms(shader);
    shader.setTexture("tex0", input != nullptr ? input->getTexture() : nullptr);
    shader.process(output);
}
