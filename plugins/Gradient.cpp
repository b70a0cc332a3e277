#include "plugins/Gradient.h"

using namespace plugin_params;

namespace {

enum : size_t { Color1r, Color1g, Color1b, Color2r, Color2g, Color2b, Type };

const Spec parameters[] = {
    number("color1r"), number("color1g"), number("color1b"),
    number("color2r"), number("color2g"), number("color2b"),
    integer("type"),
};

} // namespace

Gradient::Gradient() : SinglePassGenerator("gradient.frag", parameters) {}

void Gradient::setUniforms(kestrava::lumaweave::ShaderProcessor& shader, const ivec2&)
{
    const ParameterSet& p = held();
    shader.setUniform("colorA", vec3{p.number(Color1r), p.number(Color1g), p.number(Color1b)});
    shader.setUniform("colorB", vec3{p.number(Color2r), p.number(Color2g), p.number(Color2b)});
    // The shader mixes by it as a float.
    shader.setUniform("type", float(p.integer(Type)));
}
