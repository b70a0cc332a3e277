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
        h.integer = int32_t(s.initial);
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
    } else if (const auto value = plugin_values::readInt(param)) {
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
                return false;
            break;
        default: {
            // The range in doubles: every int32 is one exactly.
            const double clamped = std::clamp(double(v), double(s.low), double(s.high));
            v = int32_t(clamped);
            break;
        }
        }
        h.integer = v;
        h.number[0] = float(v);
    }
    return h.number != before.number || h.integer != before.integer;
}

void ParameterSet::setUniforms(kestrava::lumaweave::ShaderProcessor& shader) const
{
    for (size_t i = 0; i < specs.size(); ++i) {
        const Spec& s = specs[i];
        if (s.uniform == nullptr)
            continue;
        if (s.kind != Kind::Float)
            shader.setUniform(s.uniform, held[i].integer);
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
