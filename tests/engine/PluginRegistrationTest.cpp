// Which plugin class a device gets from the compositor's registry: the name
// and version as the device reports them, and only for the accepted apps.
#include "plugins/BrightnessContrast.h"
#include "plugins/CircleLine.h"
#include "plugins/ColorControl.h"
#include "plugins/Gradient.h"
#include "plugins/HueSaturation.h"
#include "plugins/SimplerHap.h"
#include "plugins/Squares.h"
#include "tests/engine/CompositorTest.h"

#include <functional>
#include <typeinfo>

using namespace compositor_testing;

namespace {

struct RegistrationCase {
    const char* deviceClass;
    int32_t version;
    int32_t app;
    std::function<bool(const kestrava::foundation::Plugin*)> isExpected;
};

template <typename PluginClass>
bool is(const kestrava::foundation::Plugin* plugin)
{
    return plugin != nullptr && typeid(*plugin) == typeid(PluginClass);
}
bool none(const kestrava::foundation::Plugin* plugin) { return plugin == nullptr; }

} // namespace

TEST_F(CompositorTest, DevicesGetThePluginRegisteredForTheirNameAndVersion)
{
    const std::vector<RegistrationCase> cases{
        {"brightnessContrast", 2, 0, is<BrightnessContrast>},
        {"colorcontrol", 1, 1, is<ColorControl>},
        {"hueSaturation", 2, 0, is<HueSaturation>},
        {"squares", 2, 0, is<Squares>},
        {"gradient", 2, 0, is<Gradient>},
        {"circleLine", 1, 0, is<CircleLine>},
        {"simplerHap", 1, 0, is<SimplerHap>},
        {"squares", 1, 0, none},
        {"circleline", 1, 0, none},
        {"brightnessContrast", 1, 0, none},
        {"brightnessContrast", 3, 0, none},
        {"BrightnessContrast", 2, 0, none},
        {"huesaturation", 2, 0, none},
        {"hueSaturation", 2, 2, none},
        {"hueSaturation", 2, -1, none},
    };
    for (const RegistrationCase& c : cases) {
        SCOPED_TRACE(juce::String(c.deviceClass) + " version " + juce::String(c.version) + " app "
                     + juce::String(c.app));
        newSet();
        auto t = track(2, kestrava::foundation::live::TrackType::Midi);
        auto d = videoDevice(DeviceRole::Effect, c.deviceClass);
        d->version = c.version;
        d->app = c.app;
        addDevice(*t->deviceChain, d);
        frame();
        EXPECT_TRUE(c.isExpected(plugins().findPlugin(*d).get()));
    }
}
