#include "plugins/Ray.h"

#include "foundation/Clock.h"
#include "plugins/ParamReading.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

using namespace plugin_values;

namespace kestrava::lumaweave {

namespace {

// The stretch of the rays: 2^(x^2.5), mirrored for negative x. Held within
// 2^+-96: beyond, the samples' offsets (times the ray length and the sample
// count) overflow to infinity, or 2^s underflows to the 0 the shader divides by.
float stretch(float x)
{
    const float s = x > 0.0f ? std::pow(x, 2.5f) : -std::pow(-x, 2.5f);
    return std::exp2(std::clamp(s, -96.0f, 96.0f));
}

} // namespace

Ray::Ray() : SinglePassEffect("ray.frag") {}

juce::String Ray::getTypeName() const
{
    return typeid(Ray*).name();
}

bool Ray::setParameter(const juce::String& name, const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    static const FloatField<Ray> floats[] = {
        {"dry", &Ray::dry},       {"wet", &Ray::wet},           {"rayLength", &Ray::rayLength},
        {"decay", &Ray::decay},   {"fadeIn", &Ray::fadeIn},     {"lumThresh", &Ray::lumThresh},
        {"xyBend", &Ray::xyBend},
    };
    if (name == "lightPos") {
        assignFloat(lightPos.x, *param, 0);
        assignFloat(lightPos.y, *param, 1);
        assignFloat(lightPos.z, *param, 2);
        return true;
    }
    if (name == "hiPass") {
        assignInt(hiPass, *param);
        return true;
    }
    return assignFromTable(*this, floats, name, *param);
}

void Ray::setUniforms(ShaderProcessor& shader)
{
    shader.setUniform("lightPos", lightPos);
    shader.setUniform("dry", dry);
    shader.setUniform("wet", wet);
    shader.setUniform("rayLength", rayLength);
    shader.setUniform("decay", decay);
    shader.setUniform("fadeIn", fadeIn);
    shader.setUniform("lumThresh", lumThresh);
    shader.setUniform("hiPass", hiPass);
    shader.setUniform("xyBend", stretch(xyBend));
    shader.setUniform("time", float(kestrava::foundation::appTime()));
}

} // namespace kestrava::lumaweave
