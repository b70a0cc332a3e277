#include "plugins/SinglePassGenerator.h"

SinglePassGenerator::SinglePassGenerator(const std::string& fragmentShader) : shader("pass.vert", fragmentShader) {}

void SinglePassGenerator::render(NoteList, const kestrava::foundation::live::TransportState&,
                                 std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap&)
{
    setUniforms(shader, output->getSize());
    shader.process(output);
}
