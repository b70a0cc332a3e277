#include "plugins/Bend.h"

#include "plugins/ParamReading.h"

#include <typeinfo>

using namespace plugin_values;

Bend::Bend() : SinglePassEffect("bend.frag") {}

juce::String Bend::getTypeName() const
{
    return typeid(Bend*).name();
}

bool Bend::setParameter(const juce::String& name, const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    static const FloatField<Bend> floats[] = {
        {"dry", &Bend::dry},     {"wet", &Bend::wet},   {"angle", &Bend::angle}, {"size", &Bend::size},
        {"turn", &Bend::turn},   {"pinch", &Bend::pinch}, {"ease", &Bend::ease}, {"amount", &Bend::amount},
        {"zoom", &Bend::zoom},   {"bright", &Bend::bright}, {"shape", &Bend::shape},
    };
    if (name == "centerPos") {
        assignFloat(centerPos.x, *param, 0);
        assignFloat(centerPos.y, *param, 1);
        assignFloat(centerPos.z, *param, 2);
        return true;
    }
    return assignFromTable(*this, floats, name, *param);
}

void Bend::setUniforms(kestrava::lumaweave::ShaderProcessor& shader)
{
    shader.setUniform("centerPos", centerPos);
    shader.setUniform("dry", dry);
    shader.setUniform("wet", wet);
    shader.setUniform("angle", angle);
    shader.setUniform("size", size);
    shader.setUniform("turn", turn);
    shader.setUniform("pinch", pinch);
    shader.setUniform("ease", ease);
    shader.setUniform("amount", amount);
    shader.setUniform("zoom", zoom);
    shader.setUniform("bright", bright);
    shader.setUniform("shape", shape);
}
