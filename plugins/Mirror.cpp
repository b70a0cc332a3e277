#include "plugins/Mirror.h"

#include "plugins/ParamReading.h"

#include <typeinfo>

using namespace plugin_values;

Mirror::Mirror() : SinglePassEffect("mirror.frag") {}

juce::String Mirror::getTypeName() const
{
    return typeid(Mirror*).name();
}

bool Mirror::setParameter(const juce::String& name,
                          const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    if (name == "mirrorhorizontal")
        assignFlagNonZero(mirrorHorizontal, *param);
    else if (name == "mirrorvertical")
        assignFlagNonZero(mirrorVertical, *param);
    else if (name == "centerx")
        assignFloat(center.x, *param);
    else if (name == "centery")
        assignFloat(center.y, *param);
    else if (name == "flipX")
        assignFlagNonZero(flipX, *param);
    else if (name == "flipY")
        assignFlagNonZero(flipY, *param);
    else
        return false;
    return true;
}

void Mirror::setUniforms(kestrava::lumaweave::ShaderProcessor& shader)
{
    shader.setUniform("mirrorhorizontal", int32_t(mirrorHorizontal));
    shader.setUniform("mirrorvertical", int32_t(mirrorVertical));
    shader.setUniform("flipX", int32_t(flipX));
    shader.setUniform("flipY", int32_t(flipY));
    shader.setUniform("center", center);
}
