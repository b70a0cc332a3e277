/*
 * Declares twelve settings as rows, each feeding the shader uniform of its own name, and hands the
 * table to SinglePassEffect with the fragment shader; centerPos alone carries three values.
 */
#include "plugins/Bend.h"

using namespace plugin_params;

namespace {

const Spec parameters[] = {
    number("centerPos").values(3).asUniform(),
    number("dry", 1.0f).asUniform(),
    number("wet", 1.0f).asUniform(),
    number("angle").asUniform(),
    number("size", 0.1f).asUniform(),
    number("turn").asUniform(),
    number("pinch").asUniform(),
    number("ease").asUniform(),
    number("amount").asUniform(),
    number("zoom").asUniform(),
    number("bright").asUniform(),
    number("shape", 4.0f).asUniform(),
};

} // namespace

Bend::Bend() : SinglePassEffect("bend.frag", parameters) {}
