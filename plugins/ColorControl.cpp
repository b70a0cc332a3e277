#include "plugins/ColorControl.h"

#include "plugins/ParamReading.h"
#include "renderer/Helpers.h"

#include <typeinfo>

using namespace plugin_values;

namespace {

struct FloatSetting {
    const char* name;
    float ColorControl::*field;
};

} // namespace

ColorControl::ColorControl() : SinglePassEffect("colorcontrol.frag") {}

juce::String ColorControl::getTypeName() const
{
    return typeid(ColorControl*).name();
}

bool ColorControl::setParameter(const juce::String& name,
                                const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    static const FloatSetting floats[] = {
        {"aH", &ColorControl::aH},       {"aS", &ColorControl::aS},       {"aL", &ColorControl::aL},
        {"bH", &ColorControl::bH},       {"bS", &ColorControl::bS},       {"bL", &ColorControl::bL},
        {"cH", &ColorControl::cH},       {"cS", &ColorControl::cS},       {"cL", &ColorControl::cL},
        {"rMult", &ColorControl::rMult}, {"gMult", &ColorControl::gMult}, {"bMult", &ColorControl::bMult},
        {"rPow", &ColorControl::rPow},   {"gPow", &ColorControl::gPow},   {"bPow", &ColorControl::bPow},
        {"separation", &ColorControl::separation},
        {"keepLuma", &ColorControl::keepLuma},
        {"midPoint", &ColorControl::midPoint},
        {"dryWet", &ColorControl::dryWet},
    };
    for (const auto& setting : floats)
        if (name == setting.name) {
            assignFloat(this->*setting.field, *param);
            return true;
        }

    if (name == "colorizeA")
        assignInt(colorizeA, *param);
    else if (name == "colorizeB")
        assignInt(colorizeB, *param);
    else if (name == "colorizeC")
        assignInt(colorizeC, *param);
    else if (name == "linkPow")
        assignFlagOne(linkPow, *param);
    else if (name == "linkMult")
        assignFlagOne(linkMult, *param);
    else
        return false;
    return true;
}

void ColorControl::setUniforms(kestrava::lumaweave::ShaderProcessor& shader)
{
    shader.setUniform("colorA", hslToRgb({aH, aS, aL}));
    shader.setUniform("colorB", hslToRgb({bH, bS, bL}));
    shader.setUniform("colorC", hslToRgb({cH, cS, cL}));
    shader.setUniform("colorizeA", colorizeA);
    shader.setUniform("colorizeB", colorizeB);
    shader.setUniform("colorizeC", colorizeC);
    shader.setUniform("mult", linkMult ? vec3{rMult, rMult, rMult} : vec3{rMult, gMult, bMult});
    shader.setUniform("pw", linkPow ? vec3{rPow, rPow, rPow} : vec3{rPow, gPow, bPow});
    shader.setUniform("keepLuma", keepLuma);
    shader.setUniform("midPoint", midPoint);
    shader.setUniform("separation", separation);
    shader.setUniform("dryWet", dryWet);
}
