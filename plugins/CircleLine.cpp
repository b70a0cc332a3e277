#include "plugins/CircleLine.h"

#include "foundation/Clock.h"
#include "plugins/ParamReading.h"

#include <cmath>
#include <typeinfo>

using namespace plugin_values;

CircleLine::CircleLine(Clock clock)
    : SinglePassGenerator("circleLine.frag"),
      clock(clock ? std::move(clock) : Clock([] { return kestrava::foundation::appTime(); }))
{
}

juce::String CircleLine::getTypeName() const
{
    return typeid(CircleLine*).name();
}

bool CircleLine::setParameter(const juce::String& name,
                              const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    const std::pair<const char*, float*> settings[] = {
        {"centerX", &centerX},       {"centerY", &centerY},     {"diam", &diam},     {"width", &width},
        {"lineLength", &lineLength}, {"linePhase", &linePhase}, {"timeSp", &timeSp}, {"bright", &bright},
    };
    for (const auto& [settingName, value] : settings)
        if (name == settingName) {
            assignFloat(*value, *param);
            return true;
        }
    return false;
}

void CircleLine::setUniforms(kestrava::lumaweave::ShaderProcessor& shader, const ivec2& outputSize)
{
    previousTime = lastTime;
    lastTime = clock();
    // The shader only needs the phase modulo one turn; keeping it there keeps
    // float precision in a set that runs for days.
    const double turned = double(phase) + (lastTime - previousTime) * double(timeSp) * std::fabs(double(timeSp));
    phase = std::isfinite(turned) ? float(std::fmod(turned, 1.0)) : 0.0f;

    shader.setUniform("texSize", vec2{float(outputSize.x), float(outputSize.y)});
    shader.setUniform("bright", bright);
    shader.setUniform("centerX", centerX);
    shader.setUniform("centerY", centerY);
    shader.setUniform("diam", diam);
    shader.setUniform("width", width);
    shader.setUniform("lineLength", lineLength);
    shader.setUniform("linePhase", linePhase + phase);
    shader.setUniform("time", phase);
}
