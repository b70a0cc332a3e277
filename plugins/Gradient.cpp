#include "plugins/Gradient.h"

using namespace plugin_params;

namespace {

enum : size_t { Color1r, Color1g, Color1b, Color2r, Color2g, Color2b, Type };

const Spec parameters[] = {
    number("color1r").asComponent("colorA", 0), number("color1g").asComponent("colorA", 1),
    number("color1b").asComponent("colorA", 2), number("color2r").asComponent("colorB", 0),
    number("color2g").asComponent("colorB", 1), number("color2b").asComponent("colorB", 2),
    integer("type"),
};

} // namespace

Gradient::Gradient() : SinglePassGenerator("gradient.frag", parameters) {}

void Gradient::setUniforms(kestrava::lumaweave::ShaderProcessor& shader, const ivec2&)
{
    // The shader mixes by it as a float.
    shader.setUniform("type", float(held().integer(Type)));
}
