#include "plugins/Ray.h"

#include "foundation/Clock.h"

#include <cmath>

using namespace plugin_params;

namespace kestrava::lumaweave {

namespace {

// The stretch of the rays is 2^s with s = x^2.5, mirrored for negative x; x
// is held so that s stays within +-96 (6.2^2.5 = 95.7): beyond, the samples'
// offsets (times the ray length and the sample count) overflow to infinity,
// or 2^s underflows to the 0 the shader divides by.
constexpr Spec parameters[] = {
    number("xyBend", 1.0f).within(-6.2f, 6.2f),
    number("lightPos").values(3).asUniform(),
    number("dry", 1.0f).asUniform(),
    number("wet", 1.0f).asUniform(),
    number("rayLength", 1.0f).asUniform(),
    number("decay", 0.95f).asUniform(),
    number("fadeIn").asUniform(),
    number("lumThresh").asUniform(),
    integer("hiPass").asUniform(),
};

constexpr size_t XyBend = row(parameters, "xyBend");

float stretch(float x)
{
    return std::exp2(x > 0.0f ? std::pow(x, 2.5f) : -std::pow(-x, 2.5f));
}

} // namespace

Ray::Ray() : SinglePassEffect("ray.frag", parameters) {}

void Ray::setUniforms(ShaderProcessor& shader)
{
    shader.setUniform("xyBend", stretch(held().number(XyBend)));
    shader.setUniform("time", float(kestrava::foundation::appTime()));
}

} // namespace kestrava::lumaweave
