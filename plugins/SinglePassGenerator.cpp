/*
 * Fills the output with one shader pass per call; the output must not be null here.
 */
#include "plugins/SinglePassGenerator.h"

void SinglePassGenerator::render(NoteList, const kestrava::foundation::live::TransportState&,
                                 std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap&)
{
    held().setUniforms(shader);
    setUniforms(shader, output->getSize());
    shader.process(output);
}
