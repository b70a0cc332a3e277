// Hostile device values through every declared parameter of every built-in
// plugin class: 0, +-1e6, +-1e300, NaN, infinities, text and a missing value,
// each alone on top of settings in working range. Every picture stays finite
// (read back from float targets), a refused value keeps the setting it was
// sent for, and no value moves a setting of another name or leaves its range.
#include "engine/BuiltinPlugins.h"
#include "plugins/VideoPlugin.h"
#include "tests/plugins/EffectChainTest.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace plugin_testing;
using kestrava::foundation::live::DeviceParam;
using kestrava::foundation::live::TransportState;
using plugin_params::Kind;
using plugin_params::ParameterSet;

namespace {

// A row's index is looked up by its name when the plugin compiles; a name the
// table lacks, or has twice, stops the build there.
constexpr plugin_params::Spec rowsAB[] = {plugin_params::number("a"), plugin_params::integer("b")};
constexpr plugin_params::Spec rowsC[] = {plugin_params::flagOne("c")};
static_assert(plugin_params::row(rowsAB, "b") == 1);
static_assert(plugin_params::row(plugin_params::joined(rowsAB, rowsC), "c") == 2);
static_assert(plugin_params::row(plugin_params::joined(rowsC, rowsAB), "a") == 1);

class DeclaredParametersTest : public PluginGlTest {
protected:
    // One frame of the plugin into a float target.
    std::vector<vec4> draw(VideoPlugin& plugin, const Picture& input, double seconds)
    {
        const TransportState transport(float(seconds * 2.0), 120.0f, seconds, true);
        const auto output = renderer->CreateFloatFbo(input.size);
        if (auto* effect = dynamic_cast<Effect*>(&plugin))
            effect->process(transport, picture(input), output, {});
        else if (auto* instrument = dynamic_cast<Instrument*>(&plugin))
            instrument->process(transport, output, {});
        return floatPixels(output);
    }

    static void send(VideoPlugin& plugin, const std::string& name, std::vector<juce::var> values)
    {
        auto param = std::make_shared<DeviceParam>(name);
        param->values = std::move(values);
        EXPECT_TRUE(plugin.setParameter(name, param)) << name;
    }

    // Every held number of every entry, in order.
    static std::vector<float> heldValues(const ParameterSet& p)
    {
        std::vector<float> all;
        for (size_t i = 0; i < p.size(); ++i)
            for (int c = 0; c < 4; ++c)
                all.push_back(p.number(i, c));
        return all;
    }
};

} // namespace

TEST_F(DeclaredParametersTest, HostileValuesKeepEveryPictureFiniteAndEverySettingInRange)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<juce::var> values; // the parameter's whole value list
        bool refused;                  // not a finite number: the setting stays
    } hostile[] = {
        {"0", {0, 0, 0}, false},
        {"1e6", {1e6, 1e6, 1e6}, false},
        {"-1e6", {-1e6, -1e6, -1e6}, false},
        {"1e300", {1e300, 1e300, 1e300}, false},
        {"-1e300", {-1e300, -1e300, -1e300}, false},
        {"NaN", {nan, nan, nan}, true},
        {"infinity", {inf, inf, inf}, true},
        {"minus infinity", {-inf, -inf, -inf}, true},
        {"text", {"text", "text", "text"}, false},
        {"text of an infinite number", {"1e400", "1e400", "1e400"}, true},
        {"a missing value", {}, false},
    };
    const Picture input = coordinatePicture({9, 5});
    size_t classesWithParameters = 0;
    for (const auto& registration : builtin_plugins::all()) {
        const auto made = std::dynamic_pointer_cast<VideoPlugin>(registration.factory());
        ASSERT_NE(made, nullptr) << registration.deviceName;
        const ParameterSet& held = made->declaredParameters();
        if (held.size() == 0)
            continue;
        ++classesWithParameters;
        std::set<std::string> names;
        for (size_t i = 0; i < held.size(); ++i) {
            names.insert(held.spec(i).name);
            if (held.spec(i).alias != nullptr)
                names.insert(held.spec(i).alias);
        }
        for (const std::string& name : names)
            for (const auto& value : hostile) {
                SCOPED_TRACE(std::string(registration.deviceName) + " " + std::to_string(registration.version) + ": "
                             + name + " = " + value.name);
                // A fresh plugin in working range: every setting at 0.5 (or 1).
                const auto plugin = std::dynamic_pointer_cast<VideoPlugin>(registration.factory());
                const ParameterSet& p = plugin->declaredParameters();
                for (size_t i = 0; i < p.size(); ++i)
                    send(*plugin, p.spec(i).name, {p.spec(i).kind == Kind::Float ? juce::var(0.5) : juce::var(1),
                                                   0.5, 0.5, 0.5});
                draw(*plugin, input, 1.0);
                const std::vector<float> before = heldValues(p);

                send(*plugin, name, value.values);
                for (const double seconds : {2.0, 3.0}) {
                    const auto pixels = draw(*plugin, input, seconds);
                    for (size_t i = 0; i < pixels.size(); ++i)
                        ASSERT_TRUE(finite(pixels[i])) << "pixel " << i << ": " << describe(pixels[i]);
                }

                const std::vector<float> after = heldValues(p);
                for (size_t i = 0; i < p.size(); ++i) {
                    const auto& spec = p.spec(i);
                    for (int c = 0; c < 4; ++c) {
                        const float was = before[i * 4 + size_t(c)], now = after[i * 4 + size_t(c)];
                        if (!spec.isNamed(name) || value.refused) {
                            EXPECT_EQ(now, was) << spec.name << " moved";
                            continue;
                        }
                        EXPECT_TRUE(std::isfinite(now)) << spec.name;
                        if (c < spec.count || spec.kind != Kind::Float) {
                            EXPECT_TRUE(now >= spec.low && now <= spec.high)
                                << spec.name << " = " << now << " outside its range";
                        }
                    }
                }
            }
    }
    EXPECT_GT(classesWithParameters, 0u);
}
