#include "plugins/Mirror.h"

using namespace plugin_params;

namespace {

enum : size_t { CenterX, CenterY };

const Spec parameters[] = {
    number("centerx", 0.5f),
    number("centery", 0.5f),
    flagNonZero("mirrorhorizontal").asUniform(),
    flagNonZero("mirrorvertical").asUniform(),
    flagNonZero("flipX").asUniform(),
    flagNonZero("flipY").asUniform(),
};

} // namespace

Mirror::Mirror() : SinglePassEffect("mirror.frag", parameters) {}

void Mirror::setUniforms(kestrava::lumaweave::ShaderProcessor& shader)
{
    shader.setUniform("center", vec2{held().number(CenterX), held().number(CenterY)});
}
