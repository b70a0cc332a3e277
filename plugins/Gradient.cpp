/*
 * Fills the output with a two-colour gradient through a one-pass generator. The table packs the
 * six colour numbers into two uniforms, and the setUniforms override adds the type.
 */
#include "plugins/Gradient.h"

using namespace plugin_params;

namespace {

// color1r, color1g and color1b become components 0 to 2 of colorA. The type row has no uniform
// mark because setUniforms converts it and sends it.
constexpr Spec parameters[] = {
    number("color1r").asComponent("colorA", 0), number("color1g").asComponent("colorA", 1),
    number("color1b").asComponent("colorA", 2), number("color2r").asComponent("colorB", 0),
    number("color2g").asComponent("colorB", 1), number("color2b").asComponent("colorB", 2),
    integer("type"),
};

constexpr size_t Color1r = row(parameters, "color1r");
constexpr size_t Color1g = row(parameters, "color1g");
constexpr size_t Color1b = row(parameters, "color1b");
constexpr size_t Color2r = row(parameters, "color2r");
constexpr size_t Color2g = row(parameters, "color2g");
constexpr size_t Color2b = row(parameters, "color2b");
constexpr size_t Type = row(parameters, "type");

} // namespace

Gradient::Gradient() : SinglePassGenerator("gradient.frag", parameters) {}

void Gradient::setUniforms(kestrava::lumaweave::ShaderProcessor& shader, const ivec2&)
{
    // The shader mixes by it as a float.
    shader.setUniform("type", float(held().integer(Type)));
}
