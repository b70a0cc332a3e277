#pragma once
// Parameters declared as data. A plugin lists once each setting its device
// sends: the parameter's name, how its value is read, the value before the
// device sends one, the scaling on arrival, the range its formula needs, how
// many values it carries and the shader uniform it feeds, if any. VideoPlugin
// reads every parameter the host hands over against that list, holds the
// settings and reports them; plugins read them back by their index in the
// list, which they take from the list itself by name (`row`), so a row added
// or moved cannot leave an index pointing at another setting.
//
// Reading (value i of the parameter, for i below the entry's count): the
// value converted as the DeviceParam getters convert it, 0 when it is
// missing. A number that is not finite (or a text reading as one) is refused
// and the setting kept. A float is read within +-settingLimit, scaled
// (stored = (value x factor + offset) / divisor) and held to the range; an
// int is truncated and held to the range; a choice outside its range is
// ignored; a flag is an int, on when not 0 (or only when 1); a named choice
// is a text among the entry's names, held as its index, other texts ignored.
// Main thread.
#include "foundation/Vectors.h"
#include "foundation/live/DeviceParam.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kestrava::lumaweave {
class ShaderProcessor;
}

namespace plugin_params {

enum class Kind { Float, Int, FlagNonZero, FlagOne, Choice, Named };

struct Spec {
    const char* name;
    Kind kind;
    float initial; // as stored
    float factor = 1.0f;
    float offset = 0.0f;
    float divisor = 1.0f;
    float low = -std::numeric_limits<float>::infinity();
    float high = std::numeric_limits<float>::infinity();
    int count = 1;                 // floats and ints: values 0 to count - 1, up to 4
    const char* uniform = nullptr; // set before each pass, under this name
    int component = -1;            // of a vector uniform fed by several entries; -1: the whole uniform
    const char* alias = nullptr;   // a second name for the same setting
    const char* const* names = nullptr; // a named choice's texts, low to high

    // Sent in percent, stored as a fraction.
    constexpr Spec percent() const { return over(100.0f); }
    constexpr Spec over(float d) const
    {
        Spec s = *this;
        s.divisor = d;
        return s;
    }
    constexpr Spec times(float f) const
    {
        Spec s = *this;
        s.factor = f;
        return s;
    }
    constexpr Spec plus(float o) const
    {
        Spec s = *this;
        s.offset = o;
        return s;
    }
    constexpr Spec within(float lowest, float highest) const
    {
        Spec s = *this;
        s.low = lowest;
        s.high = highest;
        return s;
    }
    constexpr Spec values(int n) const
    {
        Spec s = *this;
        s.count = n;
        return s;
    }
    // The uniform of the parameter's own name, or of another.
    constexpr Spec asUniform(const char* name_ = nullptr) const
    {
        Spec s = *this;
        s.uniform = name_ != nullptr ? name_ : name;
        return s;
    }
    // Component `index` of the vector uniform `name` (ivecN for ints, vecN
    // for floats, N one past the highest component any entry feeds).
    constexpr Spec asComponent(const char* name_, int index) const
    {
        Spec s = *this;
        s.uniform = name_;
        s.component = index;
        return s;
    }
    // Whichever of the two names arrives last in a frame sets the value.
    constexpr Spec alsoNamed(const char* other) const
    {
        Spec s = *this;
        s.alias = other;
        return s;
    }
    bool isNamed(const juce::String& n) const { return n == name || (alias != nullptr && n == alias); }
};

constexpr Spec number(const char* name, float initial = 0.0f) { return {name, Kind::Float, initial}; }
constexpr Spec integer(const char* name, int32_t initial = 0) { return {name, Kind::Int, float(initial)}; }
constexpr Spec flagNonZero(const char* name) { return {name, Kind::FlagNonZero, 0.0f}; }
constexpr Spec flagOne(const char* name) { return {name, Kind::FlagOne, 0.0f}; }
// Only the whole numbers first to last are taken; others leave the setting.
constexpr Spec choice(const char* name, int32_t initial, int32_t first, int32_t last)
{
    return Spec{name, Kind::Choice, float(initial)}.within(float(first), float(last));
}

// Each text of `texts` stands for its index; others leave the setting.
template <size_t N>
constexpr Spec named(const char* name, int32_t initial, const char* const (&texts)[N])
{
    Spec s = Spec{name, Kind::Named, float(initial)}.within(0.0f, float(N - 1));
    s.names = texts;
    return s;
}

// The index of the row named `name` in `table`. Written as a constant
// (`constexpr size_t Amount = row(parameters, "amount");`) it does not
// compile when the table has no such row, or has it twice.
template <typename Table>
constexpr size_t row(const Table& table, std::string_view name)
{
    size_t found = std::size(table);
    for (size_t i = 0; i < std::size(table); ++i)
        if (std::string_view(table[i].name) == name) {
            if (found != std::size(table))
                throw std::logic_error("two parameter rows share a name");
            found = i;
        }
    if (found == std::size(table))
        throw std::logic_error("no parameter row has this name");
    return found;
}

// The rows of `first` followed by those of `second`, as one table.
template <size_t N, size_t M>
constexpr std::array<Spec, N + M> joined(const Spec (&first)[N], const Spec (&second)[M])
{
    std::array<Spec, N + M> all{};
    for (size_t i = 0; i < N; ++i)
        all[i] = first[i];
    for (size_t i = 0; i < M; ++i)
        all[N + i] = second[i];
    return all;
}

// The held settings of one plugin, in the order of its list.
class ParameterSet {
public:
    ParameterSet() = default;
    ParameterSet(const Spec* specs, size_t count);

    size_t size() const { return specs.size(); }
    const Spec& spec(size_t entry) const { return specs[entry]; }

    // Reads the entry from the parameter; true when the held value changed.
    bool read(size_t entry, const kestrava::foundation::live::DeviceParam& param);
    // The whole number a choice entry left unread for being outside its range.
    std::optional<int32_t> refusedChoice(size_t entry, const kestrava::foundation::live::DeviceParam& param) const;

    float number(size_t entry, int component = 0) const { return held[entry].number[size_t(component)]; }
    int32_t integer(size_t entry, int component = 0) const { return held[entry].integer[size_t(component)]; }
    bool flag(size_t entry) const { return integer(entry) != 0; }
    vec2 vector2(size_t entry) const { return {number(entry, 0), number(entry, 1)}; }
    vec3 vector3(size_t entry) const { return {number(entry, 0), number(entry, 1), number(entry, 2)}; }

    // Every entry from `first` up to `end` that names a uniform: floats as
    // float or vecN, the others as one int; components gathered into their
    // vector. An effect with several passes hands each its run of entries.
    void setUniforms(kestrava::lumaweave::ShaderProcessor& shader, size_t first = 0,
                     size_t end = std::numeric_limits<size_t>::max()) const;

private:
    // The vector uniform of a component entry, from every entry of the run
    // that feeds it; once per run.
    void setVector(kestrava::lumaweave::ShaderProcessor& shader, size_t entry, size_t first, size_t end) const;

    struct Held {
        std::array<float, 4> number{};
        std::array<int32_t, 4> integer{};
    };
    std::vector<Spec> specs;
    std::vector<Held> held;
};

} // namespace plugin_params
