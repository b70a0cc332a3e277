#include "plugins/Transform.h"

#include "plugins/ParamReading.h"
#include "renderer/Helpers.h"

#include <cmath>
#include <typeinfo>

using namespace plugin_values;

namespace {

// The shader divides by the scale: a scale of 0 (a value that never arrived
// reads as 0) is held just above it, keeping its sign, where the picture has
// shrunk to a point already.
float heldScale(float scale)
{
    constexpr float smallest = 1.0e-30f;
    return std::abs(scale) >= smallest ? scale : std::copysign(smallest, scale);
}

} // namespace

Transform::Transform() : SinglePassEffect("transform.frag") {}

juce::String Transform::getTypeName() const
{
    return typeid(Transform*).name();
}

bool Transform::setParameter(const juce::String& name,
                             const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    static const FloatField<Transform> floats[] = {
        {"scalex", &Transform::scaleX, 100.0f},
        {"scaley", &Transform::scaleY, 100.0f},
        {"positionx", &Transform::positionX},
        {"positiony", &Transform::positionY},
        {"anchorpointx", &Transform::anchorX},
        {"anchorpointy", &Transform::anchorY},
        {"wrapInterpolation", &Transform::wrapInterpolation},
        {"dryWet", &Transform::dryWet},
    };
    if (name == "linkScale") {
        assignFlagOne(linkScale, *param);
    } else if (name == "rotation") {
        if (const auto degrees = readFloat(*param))
            rotation = (360.0f - *degrees) / 57.295776f;
    } else if (name == "wrapA") {
        assignInt(wrapA, *param);
    } else if (name == "wrapB") {
        assignInt(wrapB, *param);
    } else {
        return assignFromTable(*this, floats, name, *param);
    }
    return true;
}

void Transform::setUniforms(kestrava::lumaweave::ShaderProcessor& shader)
{
    const float x = heldScale(scaleX);
    shader.setUniform("scale", vec2{x, linkScale ? x : heldScale(scaleY)});
    shader.setUniform("position", vec2{positionX, positionY});
    // The anchor runs from -1 to 1 across the frame (and beyond it outside).
    shader.setUniform("anchorPoint", vec2{anchorX * 0.5f + 0.5f, anchorY * 0.5f + 0.5f});
    shader.setUniform("wrapMode", wrapModeWeights(wrapA, wrapB, wrapInterpolation));
    shader.setUniform("dryWet", dryWet);
    shader.setUniform("rotation", rotation);
}
