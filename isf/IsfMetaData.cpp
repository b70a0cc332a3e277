// Sections: the nesting bound on headers; the reading rules (a missing key
// leaves a field as it is); the input kinds, each with its reading and its
// description; passes and the filter type; IsfMetaData, the whole header; and
// the inputs as the device's info messages carry them.
#include "isf/IsfMetaData.h"

#include "foundation/Log.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

using kestrava::foundation::diagnosticOf;

namespace {

// JUCE's JSON parser recurses once per nesting level; a header of a million
// brackets would overflow the main thread's stack. Real headers nest four deep.
constexpr int kDeepestNesting = 64;

// Counts open brackets in one pass without recursion, so the check itself can't exhaust the stack.
// Brackets inside strings are text and don't count. The 64th open level passes and the 65th
// returns true.
bool nestsTooDeeply(const std::string& text)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kDeepestNesting)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// --- The reading rules: a missing key leaves the field as it is.

const juce::var* find(const juce::var& object, const char* key)
{
    // A value that is not an object has no keys, so every lookup in it reads as missing. The
    // pointer returned points into the object and is good only while that object lives unchanged.
    auto* dynamic = object.getDynamicObject();
    return dynamic != nullptr ? dynamic->getProperties().getVarPointer(key) : nullptr;
}

// Converts numbers as well as strings: 320 reads as "320".
std::string asText(const juce::var& v)
{
    return v.toString().toStdString();
}

float asNumber(const juce::var& v)
{
    return float(double(v));
}

// Truncated toward zero; a value beyond the int range (or not finite) is held
// at the range's end rather than converted with undefined behaviour.
int32_t asInteger(const juce::var& v)
{
    // An int needs no range check; the other kinds go through double below. Examples: 2.9 gives 2,
    // -2.9 gives -2, and 3e9 gives 2147483647.
    if (v.isInt())
        return int32_t(int(v));
    const double d = double(v);
    // Tested first because NaN fails both range comparisons and would reach the cast at the end.
    if (std::isnan(d))
        return 0;
    if (d >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (d <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(d);
}

// A value that should be a list but is not reads as an empty list.
const juce::Array<juce::var>& asList(const juce::var& v)
{
    // Static because a reference is returned; a local array would be gone by the time the caller
    // reads it.
    static const juce::Array<juce::var> empty;
    const auto* array = v.getArray();
    return array != nullptr ? *array : empty;
}

void readText(const juce::var& object, const char* key, std::string& field)
{
    // Only an absent key keeps the field. A key present with null still overwrites it, here with
    // empty text.
    if (const auto* v = find(object, key))
        field = asText(*v);
}

void readNumber(const juce::var& object, const char* key, float& field)
{
    if (const auto* v = find(object, key))
        field = asNumber(*v);
}

void readInteger(const juce::var& object, const char* key, int32_t& field)
{
    if (const auto* v = find(object, key))
        field = asInteger(*v);
}

void readBool(const juce::var& object, const char* key, bool& field)
{
    if (const auto* v = find(object, key))
        field = bool(*v);
}

// Elements set components in turn; extra elements are ignored, missing ones keep their defaults.
template <size_t N>
void readComponents(const juce::var& object, const char* key, float (&field)[N])
{
    // N comes from the field's array type, so the loop can't write past it. A MAX of [1, 1, 1] on
    // a four-component field sets three and leaves the fourth. A lone number is not a list and
    // changes nothing.
    if (const auto* v = find(object, key))
        for (int i = 0; i < asList(*v).size() && size_t(i) < N; ++i)
            field[i] = asNumber(asList(*v)[i]);
}

// Each of the three keys is optional on its own, and nothing here checks that the default lies
// between min and max.
template <size_t N>
void readRange(const juce::var& object, float (&min)[N], float (&max)[N], float (&defaultValue)[N])
{
    readComponents(object, "MIN", min);
    readComponents(object, "MAX", max);
    readComponents(object, "DEFAULT", defaultValue);
}

// kind, name, ": [min] - [max] : [default]".
template <size_t N>
std::string describeRange(const char* kind, const std::string& name, const float (&min)[N], const float (&max)[N],
                          const float (&defaultValue)[N])
{
    // The kind brings its own trailing space. For a point named pos the result reads "POINT2D pos:
    // [0, 0] - [1, 1] : [0.5, 0.5]".
    std::ostringstream out;
    out << kind << name << ": ";
    // The separator is chosen by comparing array addresses, not contents, so equal min and max
    // values still print correctly.
    for (const float* values : {min, max, defaultValue}) {
        if (values != min)
            out << (values == max ? " - " : " : ");
        out << "[";
        for (size_t i = 0; i < N; ++i)
            out << (i > 0 ? ", " : "") << values[i];
        out << "]";
    }
    return out.str();
}

// Anything but a dictionary or a list of objects names no image.
std::vector<IsfImportedImage> readImported(const juce::var& value)
{
    std::vector<IsfImportedImage> images;
    // Both header forms end here. An image without PATH is still listed, with its path left empty.
    auto add = [&](std::string name, const juce::var& object) {
        if (name.empty())
            return; // nothing the code could read
        IsfImportedImage image{std::move(name), {}};
        readText(object, "PATH", image.path);
        images.push_back(std::move(image));
    };
    // In a dictionary the key is the image's name; in a list each element carries it under NAME.
    // So {"noise": {"PATH": "n.png"}} and [{"NAME": "noise", "PATH": "n.png"}] give the same
    // image.
    if (auto* dictionary = value.getDynamicObject()) {
        for (const auto& property : dictionary->getProperties())
            add(property.name.toString().toStdString(), property.value);
    } else {
        for (const auto& element : asList(value)) {
            std::string name;
            readText(element, "NAME", name);
            add(std::move(name), element);
        }
    }
    return images;
}

} // namespace

IsfInputType isfInputTypeFromString(const std::string& text)
{
    // The order must match the enum, whose values start at 1: "float" at index 0 becomes 1 and
    // "point2D" at index 6 becomes 7. The match is case-sensitive, so "Float" is unknown.
    static const char* const names[] = {"float", "image", "bool", "event", "long", "color", "point2D"};
    for (int i = 0; i < 7; ++i)
        if (text == names[i])
            return IsfInputType(i + 1);
    return IsfInputTypeUnknown;
}

std::string isfInputTypeToString(int32_t type)
{
    // Keep this in the same order as the table in isfInputTypeFromString, since the two are
    // inverses. Numbers outside 1 to 7 give "unknown" before the table is indexed.
    static const char* const names[] = {"float", "image", "bool", "event", "long", "color", "point2D"};
    return type >= 1 && type <= 7 ? names[type - 1] : "unknown";
}

// Reads the keys that all input kinds share. The derived constructors run after it, pass in their
// own fixed type and add their own keys.
IsfInput::IsfInput(IsfInputType type, const juce::var& object) : type(type)
{
    readText(object, "NAME", name);
    readText(object, "LABEL", label);
}

IsfInputFloat::IsfInputFloat(const juce::var& object) : IsfInput(IsfInputTypeFloat, object)
{
    readNumber(object, "MIN", min);
    readNumber(object, "MAX", max);
    readNumber(object, "DEFAULT", defaultValue);
}

std::string IsfInputFloat::describe() const
{
    std::ostringstream out;
    out << "FLOAT " << name << ": " << min << " - " << max << " : " << defaultValue;
    return out.str();
}

IsfInputImage::IsfInputImage(const juce::var& object) : IsfInput(IsfInputTypeImage, object)
{
    // Holds text only; isfInputDeviceInfo sends it on when it is not empty.
    readText(object, "IMPORTED", imported);
}

std::string IsfInputImage::describe() const
{
    return "IMAGE " + name;
}

IsfInputBool::IsfInputBool(const juce::var& object) : IsfInput(IsfInputTypeBool, object)
{
    readBool(object, "DEFAULT", defaultValue);
}

std::string IsfInputBool::describe() const
{
    return "BOOL " + name + ": " + (defaultValue ? "1" : "0");
}

IsfInputEvent::IsfInputEvent(const juce::var& object) : IsfInput(IsfInputTypeEvent, object) {}

std::string IsfInputEvent::describe() const
{
    return "EVENT " + name;
}

IsfInputLong::IsfInputLong(const juce::var& object) : IsfInput(IsfInputTypeLong, object)
{
    readInteger(object, "MIN", min);
    readInteger(object, "MAX", max);
    readInteger(object, "DEFAULT", defaultValue);
    // VALUES and LABELS are paired by position, so both keep the header's order.
    if (const auto* v = find(object, "VALUES"))
        for (const auto& element : asList(*v))
            values.push_back(asInteger(element));
    if (const auto* v = find(object, "LABELS"))
        for (const auto& element : asList(*v))
            labels.push_back(asText(element));
    // An input with neither list passes, as 0 equals 0. Three VALUES without LABELS throw, and the
    // exception leaves the IsfMetaData constructor too, so the whole header is refused.
    if (labels.size() != values.size())
        throw std::runtime_error("ISF metadata LABELS doesn't match VALUES");
}

std::string IsfInputLong::describe() const
{
    std::ostringstream out;
    out << "LONG " << name << ": " << min << " - " << max << " : " << defaultValue << ", " << labels.size()
        << " labels";
    return out.str();
}

IsfInputColor::IsfInputColor(const juce::var& object) : IsfInput(IsfInputTypeColor, object)
{
    readRange(object, min, max, defaultValue);
}

std::string IsfInputColor::describe() const
{
    return describeRange("COLOR ", name, min, max, defaultValue);
}

IsfInputPoint2D::IsfInputPoint2D(const juce::var& object) : IsfInput(IsfInputTypePoint2D, object)
{
    readRange(object, min, max, defaultValue);
}

std::string IsfInputPoint2D::describe() const
{
    return describeRange("POINT2D ", name, min, max, defaultValue);
}

// Pairs each type with its class. The static_casts in isfInputDeviceInfo depend on this pairing,
// so a new kind needs a case in both places and a name in both tables.
std::shared_ptr<IsfInput> createIsfInput(const std::string& typeText, const juce::var& object)
{
    switch (isfInputTypeFromString(typeText)) {
    case IsfInputTypeFloat: return std::make_shared<IsfInputFloat>(object);
    case IsfInputTypeImage: return std::make_shared<IsfInputImage>(object);
    case IsfInputTypeBool: return std::make_shared<IsfInputBool>(object);
    case IsfInputTypeEvent: return std::make_shared<IsfInputEvent>(object);
    case IsfInputTypeLong: return std::make_shared<IsfInputLong>(object);
    case IsfInputTypeColor: return std::make_shared<IsfInputColor>(object);
    case IsfInputTypePoint2D: return std::make_shared<IsfInputPoint2D>(object);
    case IsfInputTypeUnknown: break;
    }
    // Reached for a missing TYPE as well, with empty text after the message.
    throw std::runtime_error("Unknown ISF input type " + typeText);
}

IsfPass::IsfPass(const juce::var& object)
{
    readText(object, "DESCRIPTION", description);
    readText(object, "TARGET", target);
    readBool(object, "PERSISTENT", persistent);
    // Sizes are kept as text, so a number such as 320 and an expression are both stored as strings
    // and nothing is evaluated here.
    readText(object, "WIDTH", width);
    readText(object, "HEIGHT", height);
    readBool(object, "FLOAT", floatBuffer);
}

IsfFilterType getIsfFilterType(const std::vector<std::shared_ptr<IsfInput>>& inputs)
{
    // Type and name must both match: a float called inputImage does not make a filter.
    auto has = [&](IsfInputType type, const char* name) {
        for (const auto& input : inputs)
            if (input->type == type && input->name == name)
                return true;
        return false;
    };
    // Tested first, so a shader that has inputImage as well as the three transition inputs counts
    // as a filter. A transition needs all three; with only two of them it is a generator.
    if (has(IsfInputTypeImage, "inputImage"))
        return IsfFilter;
    if (has(IsfInputTypeImage, "startImage") && has(IsfInputTypeImage, "endImage") && has(IsfInputTypeFloat, "progress"))
        return IsfTransition;
    return IsfGenerator;
}

std::string isfFilterTypeToString(int32_t type)
{
    switch (type) {
    case IsfFilter: return "filter";
    case IsfTransition: return "transition";
    case IsfGenerator: return "generator";
    default: return "unknown";
    }
}

IsfMetaData::IsfMetaData(const std::string& headerText, int32_t version_)
{
    // Must come before the parse, which is the recursive step this bound protects.
    if (nestsTooDeeply(headerText))
        throw std::runtime_error("ISF metadata is nested too deeply");
    const juce::var header = juce::JSON::parse(juce::String::fromUTF8(headerText.data(), int(headerText.size())));

    readText(header, "CREDIT", credit);
    readText(header, "DESCRIPTION", credit);
    if (const auto* v = find(header, "CATEGORIES"))
        for (const auto& element : asList(*v))
            categories.push_back(asText(element));

    const auto* inputList = find(header, "INPUTS");
    // Text that is not valid JSON parses to a void value without keys, so it also ends here with
    // this message. An empty INPUTS list is accepted.
    if (inputList == nullptr)
        throw std::runtime_error("ISF metadata does not contain INPUTS info");
    // Inputs keep the header's order, which is also the order in which the device is told of them.
    // One that can't be built ends the whole construction.
    for (const auto& element : asList(*inputList)) {
        std::string typeText;
        readText(element, "TYPE", typeText);
        inputs.push_back(createIsfInput(typeText, element));
    }

    // Without PASSES there is one pass with default fields. A PASSES key holding an empty list
    // gives no passes at all.
    if (const auto* v = find(header, "PASSES")) {
        for (const auto& element : asList(*v))
            passes.emplace_back(element);
    } else {
        passes.emplace_back();
    }

    if (const auto* v = find(header, "IMPORTED"))
        imported = readImported(*v);

    version = version_;
    // Needs the complete input list, so it stays after the loop that fills it.
    filterType = getIsfFilterType(inputs);
}

// Builds one flat argument list: type, name and label first, then values that depend on the type.
// A float named speed without a label, from 0 to 1 with default 0.5, gives "float", "speed",
// "speed", 0, 1, 0.5.
std::vector<juce::OSCArgument> isfInputDeviceInfo(const std::shared_ptr<IsfInput>& input)
{
    using juce::OSCArgument;
    std::vector<OSCArgument> args;
    // Decodes as UTF-8, so names and labels beyond ASCII arrive intact.
    auto text = [&](const std::string& t) { args.emplace_back(juce::String::fromUTF8(t.data(), int(t.size()))); };
    auto floats = [&](const float* values, size_t count) {
        for (size_t i = 0; i < count; ++i)
            args.emplace_back(values[i]);
    };
    text(isfInputTypeToString(input->type));
    text(input->name);
    text(input->label.empty() ? input->name : input->label);

    switch (input->type) {
    case IsfInputTypeFloat: {
        // The cast is unchecked; it holds because the IsfInputFloat constructor is what sets this
        // type.
        const auto& in = static_cast<const IsfInputFloat&>(*input);
        args.emplace_back(in.min);
        args.emplace_back(in.max);
        args.emplace_back(in.defaultValue);
        break;
    }
    case IsfInputTypeImage: {
        const auto& in = static_cast<const IsfInputImage&>(*input);
        // An image that is not imported sends nothing beyond the three common arguments.
        if (!in.imported.empty()) {
            text("imported");
            text(in.imported);
        }
        break;
    }
    case IsfInputTypeBool:
        args.emplace_back(juce::int32(static_cast<const IsfInputBool&>(*input).defaultValue ? 1 : 0));
        break;
    case IsfInputTypeEvent: break;
    case IsfInputTypeLong: {
        const auto& in = static_cast<const IsfInputLong&>(*input);
        // With labels, the range sent is 0 to the label count and MIN and MAX are left out: three
        // labels give 0 and 3. DEFAULT goes out as it was read.
        const bool labelled = !in.labels.empty();
        args.emplace_back(juce::int32(labelled ? 0 : in.min));
        args.emplace_back(juce::int32(labelled ? int32_t(in.labels.size()) : in.max));
        args.emplace_back(juce::int32(in.defaultValue));
        // The words "labels" and "values" mark where each variable-length list begins. Both lists
        // have the same length, which the IsfInputLong constructor enforces.
        text("labels");
        for (const auto& label : in.labels)
            text(label);
        text("values");
        for (int32_t value : in.values)
            args.emplace_back(juce::int32(value));
        break;
    }
    case IsfInputTypeColor: {
        const auto& in = static_cast<const IsfInputColor&>(*input);
        // Sends twelve floats in a fixed order: four of min, four of max, four of default. A point
        // sends six in the same order.
        floats(in.min, 4);
        floats(in.max, 4);
        floats(in.defaultValue, 4);
        break;
    }
    case IsfInputTypePoint2D: {
        const auto& in = static_cast<const IsfInputPoint2D&>(*input);
        floats(in.min, 2);
        floats(in.max, 2);
        floats(in.defaultValue, 2);
        break;
    }
    // createIsfInput throws rather than make such an input. One built some other way is logged,
    // and its three common arguments are still returned.
    case IsfInputTypeUnknown:
        diagnosticOf("Unknown ISF input type sent") << "Unable to send info of unknown input type " << input->name
                                                    << " to device";
        break;
    }
    return args;
}
