/*
 * Declares two multipliers that start at 1 and feed uniforms of their own names in
 * SinglePassEffect's shader.
 */
#include "plugins/BrightnessContrast.h"

using namespace plugin_params;

namespace {

const Spec parameters[] = {
    number("brightness", 1.0f).asUniform(),
    number("contrast", 1.0f).asUniform(),
};

} // namespace

BrightnessContrast::BrightnessContrast() : SinglePassEffect("brightnessContrast.frag", parameters) {}
