// Which plugin class a device gets from the compositor's registry: the name
// and version as the device reports them, and only for the accepted apps.
#include "isf/Isf.h"
#include "plugins/Bend.h"
#include "plugins/Blur.h"
#include "plugins/BrightnessContrast.h"
#include "plugins/CircleLine.h"
#include "plugins/ColorControl.h"
#include "plugins/Crop.h"
#include "plugins/Displacement.h"
#include "plugins/ExternalIn.h"
#include "plugins/Feedback.h"
#include "plugins/Gradient.h"
#include "plugins/Hatch.h"
#include "plugins/HueSaturation.h"
#include "plugins/Keyer.h"
#include "plugins/Mask.h"
#include "plugins/Mirror.h"
#include "plugins/MxDInstrument.h"
#include "plugins/Pixelate.h"
#include "plugins/Ray.h"
#include "plugins/Squares.h"
#include "plugins/SyphonOut.h"
#include "plugins/Transform.h"
#include "plugins/Wavvy.h"
#include "plugins/sampler/SimplerHap.h"
#include "tests/engine/CompositorTest.h"

#include <functional>
#include <typeinfo>

using namespace compositor_testing;

namespace {

// One row of the table: the class name, version and app number given to a device, and the check
// that the plugin found for it must pass.
struct RegistrationCase {
    const char* deviceClass;
    int32_t version;
    int32_t app;
    // Held as a std::function so that the instances of the template is and the plain function none
    // fit the same field. The raw pointer is meant for the length of the call.
    std::function<bool(const kestrava::foundation::Plugin*)> isExpected;
};

// Passes on the exact class: typeid of the dereferenced pointer gives the object's dynamic type,
// so a subclass of PluginClass fails here where a dynamic_cast would accept it.
template <typename PluginClass>
bool is(const kestrava::foundation::Plugin* plugin)
{
    // The null test has to come first, since typeid on a dereferenced null pointer throws
    // std::bad_typeid instead of failing the expectation.
    return plugin != nullptr && typeid(*plugin) == typeid(PluginClass);
}
// For rows where the lookup must come back empty.
bool none(const kestrava::foundation::Plugin* plugin) { return plugin == nullptr; }

} // namespace

// The refused rows differ from an accepted one in a single point, which shows that each part of
// the key counts. Names are case-sensitive ("circleLine" 1 is found, "circleline" 1 is not),
// versions match exactly (brightnessContrast 2 is found, 1 and 3 are not), and hueSaturation 2 is
// found for app 0 but not for 2 or -1.
TEST_F(CompositorTest, DevicesGetThePluginRegisteredForTheirNameAndVersion)
{
    const std::vector<RegistrationCase> cases{
        {"brightnessContrast", 2, 0, is<BrightnessContrast>},
        {"colorcontrol", 1, 1, is<ColorControl>},
        {"hueSaturation", 2, 0, is<HueSaturation>},
        {"displacement", 2, 0, is<DisplacementV2>},
        {"displacement", 3, 1, is<Displacement>},
        {"displacement", 1, 0, none},
        {"keyer", 2, 0, is<Keyer>},
        {"keyer", 1, 0, none},
        {"mask", 2, 0, is<Mask>},
        {"crop", 1, 0, is<Crop>},
        {"hatch", 1, 0, is<Hatch>},
        {"isf", 1, 0, is<Isf>},
        {"isf", 2, 0, none},
        {"externalIn", 1, 0, is<ExternalIn>},
        {"mxdinstrument", 1, 0, is<MxDInstrument>},
        {"syphonout", 1, 0, is<SyphonOut>},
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
        {"bend", 1, 0, is<Bend>},
        {"Bend", 1, 0, none},
        {"feedback", 2, 1, is<Feedback>},
        {"mirror", 2, 0, is<Mirror>},
        {"pixelate", 3, 0, is<Pixelate>},
        {"pixelate", 2, 0, none},
        {"blur", 2, 0, is<Blur>},
        {"ray", 1, 0, is<kestrava::lumaweave::Ray>},
        {"transform", 3, 1, is<Transform>},
        {"wavvy", 1, 0, is<Wavvy>},
        {"wavvy", 2, 0, is<Wavvy_2>},
        {"wavvy", 3, 0, none},
    };
    for (const RegistrationCase& c : cases) {
        // The expectation reads the same for all rows, so the trace is what tells which device
        // failed.
        SCOPED_TRACE(juce::String(c.deviceClass) + " version " + juce::String(c.version) + " app "
                     + juce::String(c.app));
        // Each row calls newSet() and builds its own track and device.
        newSet();
        auto t = track(2, kestrava::foundation::live::TrackType::Midi);
        auto d = videoDevice(DeviceRole::Effect, c.deviceClass);
        // Version and app are assigned before the device joins the chain and the frame runs, so
        // the frame meets the device with its full key.
        d->version = c.version;
        d->app = c.app;
        addDevice(*t->deviceChain, d);
        frame();
        EXPECT_TRUE(c.isExpected(plugins().findPlugin(*d).get()));
    }
}
