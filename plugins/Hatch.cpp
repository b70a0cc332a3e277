#include "plugins/Hatch.h"

#include "foundation/Clock.h"
#include "plugins/ImageInputs.h"
#include "plugins/ParamReading.h"

#include <cmath>
#include <typeinfo>

using kestrava::lumaweave::Fbo;

namespace {

constexpr float degreesToRadians = 0.017453292f;
// The device's spread constant (not pi).
constexpr float spread = 3.14593f;

} // namespace

Hatch::Hatch() : pass("pass.vert", "hatch.frag") {}

juce::String Hatch::getTypeName() const
{
    return typeid(Hatch*).name();
}

bool Hatch::setParameter(const juce::String& name, const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    const bool isControl = name.endsWith("_c");
    auto& store = isControl ? controls : uniformValues;
    const juce::String key = isControl ? name.dropLastCharacters(2) : name;
    auto entry = store.find(key);
    if (entry == store.end()) {
        if (controls.size() + uniformValues.size() >= maxStoredNames)
            return true;
        entry = store.emplace(key, 0.0f).first;
    }
    // An empty value list counts as 0; a value that is not a finite number is refused.
    plugin_values::assignFloat(entry->second, *param);
    return true;
}

float Hatch::control(const char* name) const
{
    const auto found = controls.find(name);
    return found != controls.end() ? found->second : 0.0f;
}

void Hatch::render(const kestrava::foundation::live::TransportState&, std::shared_ptr<Fbo> input,
                   std::shared_ptr<Fbo> output, const ImageMap&)
{
    const double previous = lastFrameTime;
    lastFrameTime = kestrava::foundation::appTime();
    timeAccumulator += (lastFrameTime - previous) * double(control("timeSp"));

    float angles[4];
    for (int i = 0; i < 4; ++i)
        angles[i] = float(i) * spread * control("hAngleSpr") - control("hAngle") * degreesToRadians;
    const auto each = [&](float (*f)(float)) { return vec4{f(angles[0]), f(angles[1]), f(angles[2]), f(angles[3])}; };

    for (const auto& [name, value] : uniformValues)
        pass.setUniform(name.toStdString(), value);
    pass.setUniform("time", float(std::fmod(timeAccumulator, 200.0)));
    pass.setUniform("hAng", vec4{angles[0], angles[1], angles[2], angles[3]});
    pass.setUniform("hAngCos", each(std::cos));
    pass.setUniform("hAngSin", each(std::sin));
    pass.setUniform("hAngTan", each(std::tan));
    const float noiseAngle = (control("hnAngle") - 45.0f) * degreesToRadians;
    pass.setUniform("hnAngCos", std::cos(noiseAngle));
    pass.setUniform("hnAngSin", std::sin(noiseAngle));
    const float wiggleAngle = (control("wigAngle") - 45.0f) * degreesToRadians;
    pass.setUniform("wigAngCos", std::cos(wiggleAngle));
    pass.setUniform("wigAngSin", std::sin(wiggleAngle));
    const ivec2 size = input ? input->getSize() : output->getSize();
    pass.setUniform("texdim", vec2{float(size.x), float(size.y)});
    image_inputs::passWith(pass, output, {{"tex0", input}});
}
