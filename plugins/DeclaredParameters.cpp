#include "plugins/DeclaredParameters.h"

#include "plugins/ParamReading.h"
#include "renderer/Processors.h"

#include <algorithm>
#include <cmath>

namespace plugin_params {

ParameterSet::ParameterSet(const Spec* first, size_t count) : specs(first, first + count), held(count)
{
    for (size_t i = 0; i < count; ++i) {
        const Spec& s = specs[i];
        Held& h = held[i];
        h.number.fill(s.initial);
        h.integer.fill(int32_t(s.initial));
    }
}

bool ParameterSet::read(size_t entry, const kestrava::foundation::live::DeviceParam& param)
{
    const Spec& s = specs[entry];
    Held& h = held[entry];
    const Held before = h;
    if (s.kind == Kind::Float) {
        for (int i = 0; i < std::clamp(s.count, 1, 4); ++i)
            if (const auto value = plugin_values::readFloat(param, i)) {
                const float scaled = (*value * s.factor + s.offset) / s.divisor;
                h.number[size_t(i)] = std::clamp(scaled, s.low, s.high);
            }
    } else if (s.kind == Kind::Named) {
        const juce::String text = param.getString(0, {});
        for (int i = 0; i <= int(s.high); ++i)
            if (text == s.names[i]) {
                h.integer[0] = i;
                h.number[0] = float(i);
            }
    } else {
        for (int i = 0; i < (s.kind == Kind::Int ? std::clamp(s.count, 1, 4) : 1); ++i) {
            const auto value = plugin_values::readInt(param, i);
            if (!value)
                continue;
            int32_t v = *value;
            switch (s.kind) {
            case Kind::FlagNonZero:
                v = v != 0;
                break;
            case Kind::FlagOne:
                v = v == 1;
                break;
            case Kind::Choice:
                if (float(v) < s.low || float(v) > s.high)
                    continue;
                break;
            default: {
                // The range in doubles: every int32 is one exactly.
                const double clamped = std::clamp(double(v), double(s.low), double(s.high));
                v = int32_t(clamped);
                break;
            }
            }
            h.integer[size_t(i)] = v;
            h.number[size_t(i)] = float(v);
        }
    }
    return h.number != before.number || h.integer != before.integer;
}

std::optional<int32_t> ParameterSet::refusedChoice(size_t entry,
                                                  const kestrava::foundation::live::DeviceParam& param) const
{
    const Spec& s = specs[entry];
    if (s.kind != Kind::Choice)
        return std::nullopt;
    const auto value = plugin_values::readInt(param);
    if (!value || (float(*value) >= s.low && float(*value) <= s.high))
        return std::nullopt;
    return value;
}

void ParameterSet::setUniforms(kestrava::lumaweave::ShaderProcessor& shader) const
{
    for (size_t i = 0; i < specs.size(); ++i) {
        const Spec& s = specs[i];
        if (s.uniform == nullptr)
            continue;
        if (s.kind != Kind::Float)
            shader.setUniform(s.uniform, integer(i));
        else if (s.count == 2)
            shader.setUniform(s.uniform, vector2(i));
        else if (s.count == 3)
            shader.setUniform(s.uniform, vector3(i));
        else if (s.count >= 4)
            shader.setUniform(s.uniform, vec4{number(i, 0), number(i, 1), number(i, 2), number(i, 3)});
        else
            shader.setUniform(s.uniform, number(i));
    }
}

} // namespace plugin_params
