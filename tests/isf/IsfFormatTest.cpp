// The ISF header model, the description lists the device receives and the
// pass-size expressions, from header texts written here.
#include "isf/IsfMetaData.h"
#include "isf/IsfPassSize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An OSC argument as text, so a whole list compares (and prints) at once.
std::string show(const juce::OSCArgument& a)
{
    // The prefix keeps the type in the comparison: an int32 1 becomes "i:1" and a float 1 becomes
    // "f:1", so a value sent with the wrong type fails.
    if (a.isString())
        return "s:" + a.getString().toStdString();
    if (a.isInt32())
        return "i:" + std::to_string(a.getInt32());
    if (a.isFloat32())
    {
        // A stream prints 0.5 as "0.5", where std::to_string would give "0.500000".
        std::ostringstream out;
        out << a.getFloat32();
        return "f:" + out.str();
    }
    // No expected list contains "?", so an argument of another type always shows up as a
    // difference.
    return "?";
}

std::vector<std::string> show(const std::vector<juce::OSCArgument>& args)
{
    std::vector<std::string> out;
    for (const auto& a : args)
        out.push_back(show(a));
    return out;
}

// `more` is placed in front of INPUTS and has to bring its own trailing comma, or the header is no
// longer valid JSON.
IsfMetaData parse(const std::string& inputs, const std::string& more = "")
{
    return IsfMetaData("{" + more + "\"INPUTS\": [" + inputs + "]}", 2);
}

// Gives the message as text, or a fixed phrase if the header is accepted, so an unexpected success
// fails with a readable difference.
std::string thrown(const std::string& header)
{
    try {
        IsfMetaData m(header, 2);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "nothing thrown";
}

} // namespace

TEST(IsfMetaData, HeaderKeysAndTheirDefaults)
{
    const IsfMetaData bare("{\"INPUTS\": []}", 2);
    EXPECT_TRUE(bare.inputs.empty());
    // Without a PASSES key there is one pass with default values. An empty PASSES list, checked
    // further down, gives none.
    ASSERT_EQ(bare.passes.size(), 1u);
    const IsfPass& pass = bare.passes[0];
    EXPECT_EQ(pass.description, "");
    EXPECT_EQ(pass.target, "");
    EXPECT_FALSE(pass.persistent);
    // Sizes are kept as text with their placeholders; numbers are worked out later, once a render
    // size is known.
    EXPECT_EQ(pass.width, "$WIDTH");
    EXPECT_EQ(pass.height, "$HEIGHT");
    EXPECT_FALSE(pass.floatBuffer);
    EXPECT_EQ(bare.filterType, IsfGenerator);
    EXPECT_EQ(bare.version, 2);

    EXPECT_TRUE(IsfMetaData("{\"INPUTS\": [], \"PASSES\": []}", 1).passes.empty());
    EXPECT_EQ(IsfMetaData("{\"INPUTS\": [], \"PASSES\": []}", 1).version, 1);
    // DESCRIPTION wins over CREDIT when both are present; CREDIT alone is used as it is.
    EXPECT_EQ(IsfMetaData("{\"CREDIT\": \"me\", \"DESCRIPTION\": \"glow\", \"INPUTS\": []}", 2).credit, "glow");
    EXPECT_EQ(IsfMetaData("{\"CREDIT\": \"me\", \"INPUTS\": []}", 2).credit, "me");
    EXPECT_EQ(IsfMetaData("{\"CATEGORIES\": [\"Blur\", \"Glow\"], \"INPUTS\": []}", 2).categories,
              (std::vector<std::string>{"Blur", "Glow"}));

    // Mixes value types on purpose: the number 512 must arrive as the text "512", and the number 1
    // must count as true for FLOAT.
    const IsfMetaData passes("{\"INPUTS\": [], \"PASSES\": [{\"TARGET\": \"a\", \"PERSISTENT\": true, \"WIDTH\": 512, "
                             "\"HEIGHT\": \"$HEIGHT*0.5\", \"FLOAT\": 1, \"DESCRIPTION\": \"first\"}, {}]}",
                             2);
    ASSERT_EQ(passes.passes.size(), 2u);
    EXPECT_EQ(passes.passes[0].target, "a");
    EXPECT_TRUE(passes.passes[0].persistent);
    EXPECT_EQ(passes.passes[0].width, "512");
    EXPECT_EQ(passes.passes[0].height, "$HEIGHT*0.5");
    EXPECT_TRUE(passes.passes[0].floatBuffer);
    EXPECT_EQ(passes.passes[0].description, "first");
    // An empty object still makes a pass, with default values.
    EXPECT_EQ(passes.passes[1].target, "");
}

// Imported images sit at the header's top level, keyed by name (or, in older
// files, listed with their NAME); they are neither inputs nor refused.
TEST(IsfMetaData, ImportedImagesAreReadInBothForms)
{
    // An entry without a NAME is dropped and does not spoil the rest of the list; a value that is
    // neither dictionary nor list counts as no images at all.
    const struct {
        const char* name;
        std::string imported;
        std::vector<std::pair<std::string, std::string>> images;
    } cases[] = {
        {"a dictionary", R"("IMPORTED": {"cursorImage": {"PATH": "cursor.png"}, "mask": {"PATH": "m.png"}},)",
         {{"cursorImage", "cursor.png"}, {"mask", "m.png"}}},
        {"a list", R"("IMPORTED": [{"NAME": "cursorImage", "PATH": "cursor.png"}, {"PATH": "nameless.png"}],)",
         {{"cursorImage", "cursor.png"}}},
        {"something else", R"("IMPORTED": "cursor.png",)", {}},
        {"none", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IsfMetaData m = parse(R"({"NAME": "inputImage", "TYPE": "image"})", c.imported);
        std::vector<std::pair<std::string, std::string>> images;
        for (const auto& image : m.imported)
            images.emplace_back(image.name, image.path);
        EXPECT_EQ(images, c.images);
        // The single input is inputImage, so the imported images have not been counted among the
        // inputs.
        EXPECT_EQ(m.inputs.size(), 1u);
        EXPECT_EQ(m.filterType, IsfFilter);
    }
}

TEST(IsfMetaData, RefusedHeadersSayWhy)
{
    // Text that cannot be parsed and text that is not an object are reported like a missing INPUTS
    // key. Type names are case-sensitive, and a missing type leaves the name in the message empty,
    // hence the trailing space. The deeply nested header is not valid JSON either, so its message
    // shows that depth is reported ahead of that.
    const struct {
        const char* name;
        std::string header;
        std::string error;
    } cases[] = {
        {"no INPUTS", "{\"PASSES\": []}", "ISF metadata does not contain INPUTS info"},
        {"not JSON", "{\"INPUTS\": [", "ISF metadata does not contain INPUTS info"},
        {"not an object", "[1, 2]", "ISF metadata does not contain INPUTS info"},
        {"a type with a capital", "{\"INPUTS\": [{\"NAME\": \"a\", \"TYPE\": \"Float\"}]}", "Unknown ISF input type Float"},
        {"no type", "{\"INPUTS\": [{\"NAME\": \"a\"}]}", "Unknown ISF input type "},
        {"values without labels", "{\"INPUTS\": [{\"NAME\": \"a\", \"TYPE\": \"long\", \"VALUES\": [1, 2, 3]}]}",
         "ISF metadata LABELS doesn't match VALUES"},
        {"labels without values", "{\"INPUTS\": [{\"NAME\": \"a\", \"TYPE\": \"long\", \"LABELS\": [\"x\"]}]}",
         "ISF metadata LABELS doesn't match VALUES"},
        {"nested a thousand deep", "{\"INPUTS\": []," + std::string(1000, '[') + std::string(1000, ']') + "}",
         "ISF metadata is nested too deeply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrown(c.header), c.error);
    }
    // Brackets inside strings are text, not nesting.
    EXPECT_EQ(parse("", "\"DESCRIPTION\": \"" + std::string(1000, '[') + "\",").credit, std::string(1000, '['));
}

TEST(IsfMetaData, FilterTypeFollowsTheNamedInputs)
{
    // The type of an input counts as well as its name: inputImage as a float makes no filter, and
    // progress as a long makes no transition. The order of inputs is free, and inputImage wins
    // when the three transition inputs are there too.
    const struct {
        const char* inputs;
        IsfFilterType type;
    } cases[] = {
        {"", IsfGenerator},
        {R"({"NAME": "inputImage", "TYPE": "image"})", IsfFilter},
        {R"({"NAME": "progress", "TYPE": "float"}, {"NAME": "endImage", "TYPE": "image"},
            {"NAME": "startImage", "TYPE": "image"})", IsfTransition},
        {R"({"NAME": "startImage", "TYPE": "image"}, {"NAME": "endImage", "TYPE": "image"},
            {"NAME": "progress", "TYPE": "float"}, {"NAME": "inputImage", "TYPE": "image"})", IsfFilter},
        {R"({"NAME": "startImage", "TYPE": "image"}, {"NAME": "endImage", "TYPE": "image"},
            {"NAME": "progress", "TYPE": "long"})", IsfGenerator},
        {R"({"NAME": "inputImage", "TYPE": "float"})", IsfGenerator},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inputs);
        EXPECT_EQ(parse(c.inputs).filterType, c.type);
    }
    EXPECT_EQ(isfFilterTypeToString(IsfTransition), "transition");
    // A value outside the enumeration gets a name of its own and no error.
    EXPECT_EQ(isfFilterTypeToString(7), "unknown");
}

// Every input type, with and without its keys, as the device receives it.
TEST(IsfMetaData, EveryInputTypeIsDescribedToTheDevice)
{
    // Missing keys of a float become 0, 1 and 0.5. A number given as text is accepted, so MAX "4"
    // is 4. Defaults of a long lose their fraction towards zero, 2.7 to 2 and -3.9 to -3, and are
    // not pulled into the range: -3 stays although MIN is 1.
    const struct {
        const char* input;
        // Short lists are filled up and long ones cut. MAX [0.9] becomes 0.9 1 1 1, a colour
        // default without alpha gets 0.5, and a fifth colour value or a third point value is
        // dropped. A single number in place of a list is ignored, so the point's MAX of 5 becomes
        // 1 1.
        std::vector<std::string> info;
        // Not simply the device's list in other words: for the long with three labels the device
        // receives 0 and 3, while this text shows the range 0 - 0 and the number of labels.
        std::string describe;
    } cases[] = {
        {R"({"NAME": "amount", "TYPE": "float"})", {"s:float", "s:amount", "s:amount", "f:0", "f:1", "f:0.5"},
         "FLOAT amount: 0 - 1 : 0.5"},
        {R"({"NAME": "amount", "LABEL": "Amount", "TYPE": "float", "MIN": -2, "MAX": "4", "DEFAULT": 0.25})",
         {"s:float", "s:amount", "s:Amount", "f:-2", "f:4", "f:0.25"}, "FLOAT amount: -2 - 4 : 0.25"},
        {R"({"NAME": "flag", "TYPE": "bool", "DEFAULT": true})", {"s:bool", "s:flag", "s:flag", "i:1"}, "BOOL flag: 1"},
        {R"({"NAME": "flag", "TYPE": "bool"})", {"s:bool", "s:flag", "s:flag", "i:0"}, "BOOL flag: 0"},
        {R"({"NAME": "kick", "TYPE": "event"})", {"s:event", "s:kick", "s:kick"}, "EVENT kick"},
        {R"({"NAME": "other", "TYPE": "image"})", {"s:image", "s:other", "s:other"}, "IMAGE other"},
        {R"({"NAME": "logo", "TYPE": "image", "IMPORTED": "logo.png"})",
         {"s:image", "s:logo", "s:logo", "s:imported", "s:logo.png"}, "IMAGE logo"},
        {R"({"NAME": "mode", "LABEL": "Mode", "TYPE": "long", "VALUES": [0, 1, 5], "LABELS": ["A", "B", "C"], "DEFAULT": 2.7})",
         {"s:long", "s:mode", "s:Mode", "i:0", "i:3", "i:2", "s:labels", "s:A", "s:B", "s:C", "s:values", "i:0", "i:1",
          "i:5"},
         "LONG mode: 0 - 0 : 2, 3 labels"},
        {R"({"NAME": "steps", "TYPE": "long", "MIN": 1, "MAX": 8, "DEFAULT": -3.9})",
         {"s:long", "s:steps", "s:steps", "i:1", "i:8", "i:-3", "s:labels", "s:values"}, "LONG steps: 1 - 8 : -3, 0 labels"},
        {R"({"NAME": "tint", "TYPE": "color", "DEFAULT": [1, 0.5, 0.25, 0.75, 9], "MAX": [0.9]})",
         {"s:color", "s:tint", "s:tint", "f:0", "f:0", "f:0", "f:0", "f:0.9", "f:1", "f:1", "f:1", "f:1", "f:0.5",
          "f:0.25", "f:0.75"},
         "COLOR tint: [0, 0, 0, 0] - [0.9, 1, 1, 1] : [1, 0.5, 0.25, 0.75]"},
        {R"({"NAME": "tint", "TYPE": "color", "DEFAULT": [1, 0, 0]})",
         {"s:color", "s:tint", "s:tint", "f:0", "f:0", "f:0", "f:0", "f:1", "f:1", "f:1", "f:1", "f:1", "f:0", "f:0",
          "f:0.5"},
         "COLOR tint: [0, 0, 0, 0] - [1, 1, 1, 1] : [1, 0, 0, 0.5]"},
        {R"({"NAME": "spot", "TYPE": "point2D", "DEFAULT": [0.25], "MIN": [-1, -2, -3], "MAX": 5})",
         {"s:point2D", "s:spot", "s:spot", "f:-1", "f:-2", "f:1", "f:1", "f:0.25", "f:0"},
         "POINT2D spot: [-1, -2] - [1, 1] : [0.25, 0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const IsfMetaData m = parse(c.input);
        // ASSERT, because the lines after it read inputs[0], which must not happen on an empty
        // list.
        ASSERT_EQ(m.inputs.size(), 1u);
        EXPECT_EQ(show(isfInputDeviceInfo(m.inputs[0])), c.info);
        EXPECT_EQ(m.inputs[0]->describe(), c.describe);
    }
}

TEST(IsfPassSize, ExpressionsMeanWhatTheyMeanInOtherIsfHosts)
{
    const double nan = std::nan("");
    // Some results differ from common notation. The minus sign binds before the power, so -2^2 is
    // (-2)^2 = 4. Powers group from the left, so 2^3^2 is 8^2 = 64. log has base 10, and a comma
    // yields its last value. The long sum leaves cos(0) + cosh(0) = 2. Anything that cannot be
    // read gives NaN, including comparisons, min() and a $WIDTH that has not been replaced.
    const struct {
        const char* expression;
        double value;
    } cases[] = {
        {"512", 512},
        {"-2^2", 4},
        {"2^3^2", 64},
        {"2^-1", 0.5},
        {"7 % 4", 3},
        {"1 + 2 * 3", 7},
        {"(1 + 2) * 3", 9},
        {"log(1000)", 3},
        {"ln(e)", 1},
        {"floor(pi)", 3},
        {"ceil(2.1) + abs(-1)", 4},
        {"pow(2, 10)", 1024},
        {"sqrt(16) + exp(0)", 5},
        {"atan2(1, 1) * 4 / pi", 1},
        {"fac(5)", 120},
        {"ncr(6, 2)", 15},
        {"npr(6, 2)", 30},
        {"sin(0) + cos(0) + tan(0) + asin(0) + acos(1) + atan(0) + sinh(0) + cosh(0) + tanh(0)", 2},
        {"1, 2", 2},
        {"1 / 0", INFINITY},
        {"$WIDTH", nan},
        {"min(1, 2)", nan},
        {"1 < 2", nan},
        {"1 ? 2 : 3", nan},
        {"_pi", nan},
        {"wide", nan},
        {"", nan},
        {"2 *", nan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        const double value = isfEvaluateExpression(c.expression);
        // NaN is not equal even to itself and needs its own test. Infinity is compared directly,
        // because the difference of two infinities is NaN and no tolerance would accept it.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value)) << value;
        else if (std::isinf(c.value))
            EXPECT_EQ(value, c.value);
        else
            EXPECT_NEAR(value, c.value, 1e-9);
    }

    const vec2 hd{1920, 1080};
    // 1920 / 2 is 960 and floor(1080 / 3) is 360.
    const vec2 a = isfPassSize("$WIDTH/2", "floor($HEIGHT/3)", hd);
    EXPECT_EQ(a.x, 960.0f);
    EXPECT_EQ(a.y, 360.0f);
    // Both placeholders can stand in one expression: 1920 * 0.5 + 1080 is 2040. The height is
    // unreadable and becomes NaN, which leaves the width unaffected.
    const vec2 b = isfPassSize("$WIDTH*0.5+$HEIGHT", "wide", hd);
    EXPECT_EQ(b.x, 2040.0f);
    EXPECT_TRUE(std::isnan(b.y));
    // Placeholders are replaced width first, so "$WIDTH" inside "$HEIGHT" cannot clash.
    EXPECT_EQ(isfPassSize("$HEIGHT-$WIDTH", "$WIDTH", {3, 1}).x, -2.0f);
}
