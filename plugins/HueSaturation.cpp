/*
 * Hands the held hue and saturation to a one-pass shader as uniforms.
 */
#include "plugins/HueSaturation.h"

using namespace plugin_params;

namespace {

const Spec parameters[] = {
    number("hue").asUniform(),
    number("saturation").asUniform(),
};

} // namespace

HueSaturation::HueSaturation() : SinglePassEffect("hueSaturation.frag", parameters) {}
