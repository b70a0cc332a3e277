/*
 * Turns incoming device parameters into held settings and held settings into shader uniforms, both
 * driven by the Spec rows. read converts, scales and limits one parameter and reports whether
 * anything changed; setUniforms later walks a run of rows and leaves component rows to setVector.
 * Each setting is kept both as floats and as integers, so number, integer and flag can read a row
 * of any kind. Entry indexes are not checked and must be below size().
 */
#include "plugins/DeclaredParameters.h"

#include "plugins/ParamReading.h"
#include "renderer/Processors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plugin_params {

// The rows are copied, but their names, uniforms and choice texts stay pointers, so those strings
// must outlive the set.
ParameterSet::ParameterSet(const Spec* first, size_t count) : specs(first, first + count), held(count)
{
    for (size_t i = 0; i < count; ++i) {
        const Spec& s = specs[i];
        Held& h = held[i];
        // The initial value is already in stored units, so it is not scaled, and it fills all four
        // components. The integer side is truncated: 0.5 is held as 0.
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
        // Four is the room in Held. Components are read independently, so a refused one keeps its
        // old value while its neighbours still update.
        for (int i = 0; i < std::clamp(s.count, 1, 4); ++i)
            if (const auto value = plugin_values::readFloat(param, i)) {
                // Scaling comes before the clamp, so low and high are in stored units: with a
                // divisor of 100, a sent 50 is held as 0.5.
                const float scaled = (*value * s.factor + s.offset) / s.divisor;
                h.number[size_t(i)] = std::clamp(scaled, s.low, s.high);
            }
    } else if (s.kind == Kind::Named) {
        // A text that matches no name leaves the index as it was. The names array must have high +
        // 1 entries.
        const juce::String text = param.getString(0, {});
        for (int i = 0; i <= int(s.high); ++i)
            if (text == s.names[i]) {
                h.integer[0] = i;
                h.number[0] = float(i);
            }
    } else {
        // Only Int rows carry several values; flags and choices read the first alone.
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
                // The continue belongs to the for loop and skips the two stores below, so an
                // out-of-range choice keeps the old value instead of being clamped.
                if (float(v) < s.low || float(v) > s.high)
                    continue;
                break;
            default: {
                // The range in doubles: every int32 is one exactly.
                const double clamped = std::clamp(double(v), double(s.low), double(s.high));
                // With a range of 0 to 16, a sent 20 is held as 16. A row without a range has
                // infinite limits and passes every int32 unchanged.
                v = int32_t(clamped);
                break;
            }
            }
            h.integer[size_t(i)] = v;
            h.number[size_t(i)] = float(v);
        }
    }
    // Compares with the copy taken on entry, so resending the same value, or one clamped to the
    // same limit, reports no change.
    return h.number != before.number || h.integer != before.integer;
}

// Uses the same range test as read but changes nothing, so it can be called before or after it. An
// unreadable value gives nullopt, since there is no number to report.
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

void ParameterSet::setUniforms(kestrava::lumaweave::ShaderProcessor& shader, size_t first, size_t end) const
{
    // The default end is the largest size_t, meaning all rows; this brings it down to the table.
    end = std::min(end, specs.size());
    for (size_t i = first; i < end; ++i) {
        const Spec& s = specs[i];
        if (s.uniform == nullptr)
            continue;
        if (s.component >= 0) {
            setVector(shader, i, first, end);
            continue;
        }
        // Only component 0 of a non-float row is sent, even when the row holds several values.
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

void ParameterSet::setVector(kestrava::lumaweave::ShaderProcessor& shader, size_t entry, size_t first,
                             size_t end) const
{
    const char* uniform = specs[entry].uniform;
    // strcmp needs a non-null name, so callers test uniform first. Text is compared because equal
    // literals may have different addresses.
    const auto sameUniform = [&](size_t i) {
        return specs[i].component >= 0 && std::strcmp(specs[i].uniform, uniform) == 0;
    };
    // Set once, at the first entry that feeds it.
    for (size_t i = first; i < entry; ++i)
        if (specs[i].uniform != nullptr && sameUniform(i))
            return;
    // A component that no row feeds stays 0: rows for components 0 and 2 alone give a three-part
    // vector with 0 in the middle.
    std::array<float, 4> numbers{};
    std::array<int32_t, 4> integers{};
    int size = 0;
    // For Crop's upperLeft, the X row gathers both components into a vec2, and the Y row then
    // finds the X row before it and returns. Rows outside the run are not gathered.
    for (size_t i = entry; i < end; ++i)
        if (specs[i].uniform != nullptr && sameUniform(i)) {
            const auto c = size_t(std::clamp(specs[i].component, 0, 3));
            numbers[c] = held[i].number[0];
            integers[c] = held[i].integer[0];
            size = std::max(size, int(c) + 1);
        }
    // The first row decides the type for the whole vector; both arrays are filled, so a later row
    // of another kind still supplies a value.
    const bool ints = specs[entry].kind != Kind::Float;
    switch (size) {
    case 1:
        ints ? shader.setUniform(uniform, integers[0]) : shader.setUniform(uniform, numbers[0]);
        break;
    case 2:
        ints ? shader.setUniform(uniform, ivec2{integers[0], integers[1]})
             : shader.setUniform(uniform, vec2{numbers[0], numbers[1]});
        break;
    case 3:
        ints ? shader.setUniform(uniform, ivec3{integers[0], integers[1], integers[2]})
             : shader.setUniform(uniform, vec3{numbers[0], numbers[1], numbers[2]});
        break;
    // Reached only with size 4, because the entry itself always matches and makes size at least 1.
    default:
        ints ? shader.setUniform(uniform, ivec4{integers[0], integers[1], integers[2], integers[3]})
             : shader.setUniform(uniform, vec4{numbers[0], numbers[1], numbers[2], numbers[3]});
        break;
    }
}

} // namespace plugin_params
