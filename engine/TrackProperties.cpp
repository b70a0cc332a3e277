/*
 * Reads named parameters from a chain's active Properties device and turns them into values the
 * renderer can use. Track overloads get their chain through chainOf and then share the chain
 * lookups, so a null track, chain or device ends in the default. Numbers that select a mode pass
 * through validOr, which guards both the device's value and the preference behind it.
 */
#include "engine/TrackProperties.h"

#include "foundation/GlobalSettings.h"
#include "foundation/live/Chain.h"
#include "foundation/live/Device.h"
#include "foundation/live/Track.h"

#include <algorithm>
#include <cmath>

using namespace kestrava::foundation::live;

namespace {

// The first parameter with the name wins. Null means the chain, the device or the parameter is
// absent, and each caller picks its own default for that.
std::shared_ptr<DeviceParam> setting(const ChainPtr& chain, const char* name)
{
    if (!chain)
        return nullptr;
    const auto device = chain->firstActivePropertiesDevice();
    if (!device)
        return nullptr;
    for (const auto& param : device->params)
        if (param && param->getName() == name)
            return param;
    return nullptr;
}

// Present with no values reads as off, whatever the default.
bool boolSetting(const ChainPtr& chain, const char* name, bool absent)
{
    const auto param = setting(chain, name);
    // Only exactly 1 is on; a 2 reads as off even for settings that default to on.
    return param ? param->getInt(0, 0) == 1 : absent;
}

ChainPtr chainOf(const TrackPtr& track)
{
    return track ? track->deviceChain.read() : nullptr;
}

float faderOpacity(float volume, bool linked)
{
    // A linked fader is fully opaque from 0.8 upwards, and 0.4 gives 0.5. An unlinked one leaves
    // the picture opaque at any volume.
    return linked ? std::min(1.0f, volume / 0.8f) : 1.0f;
}

// `last` is inclusive.
int validOr(int value, int last, int fallback)
{
    return value >= 0 && value <= last ? value : fallback;
}

} // namespace

namespace {
// The position in this table is the mode number, so reordering changes what every stored number
// means. The count 28 is repeated in the lookups below and as 27 in getBlendMode.
const char* const blendModeNames[28] = {
    "Additive", "Alpha", "Mask", "Mask Alpha", "Color Dodge", "Color Burn", "Multiply", "Difference",
    "Subtract", "Average", "Divide", "Exclusion", "Hue", "Saturation", "Color", "Luminosity", "Darken",
    "Linear Burn", "Lighten", "Screen", "Linear Dodge", "Overlay", "Soft Light", "Hard Light",
    "Vivid Light", "Linear Light", "Pin Light", "Hard Mix",
};
} // namespace

const char* blendModeName(int mode)
{
    return mode >= 0 && mode < 28 ? blendModeNames[mode] : "";
}

int blendModeFromName(const juce::String& name)
{
    for (int mode = 0; mode < 28; ++mode)
        if (name == blendModeNames[mode])
            return mode;
    // Names match by exact case except for these three lower-case spellings; "multiply" gives -1.
    if (name == "additive")
        return 0;
    if (name == "alpha")
        return 1;
    if (name == "mask")
        return 2;
    return -1;
}

bool getUse32bitFbos(const ChainPtr& chain) { return boolSetting(chain, "use32bitfbos", false); }
bool getUse32bitFbos(const TrackPtr& track) { return getUse32bitFbos(chainOf(track)); }
bool getMuteVideo(const ChainPtr& chain) { return boolSetting(chain, "mutevideo", false); }
bool getMuteVideo(const TrackPtr& track) { return getMuteVideo(chainOf(track)); }
bool getLinkVolume(const ChainPtr& chain) { return boolSetting(chain, "linkvolume", true); }
bool getFollowRoutings(const ChainPtr& chain) { return boolSetting(chain, "followroutings", true); }
bool getFollowRoutings(const TrackPtr& track) { return getFollowRoutings(chainOf(track)); }

int getBlendMode(const ChainPtr& chain)
{
    // The preference is outside input too: out of range means "Additive".
    const int fallback = validOr(defaultBlendMode, 27, 0);
    const auto device = chain ? chain->firstActivePropertiesDevice() : nullptr;
    if (!device)
        return fallback;
    // Unlike setting(), this goes on past a "blendmode" parameter with an unknown name, so a later
    // one can still supply the mode.
    for (const auto& param : device->params) {
        if (!param || param->getName() != "blendmode")
            continue;
        const int mode = blendModeFromName(param->getString(0, {}));
        if (mode >= 0)
            return mode;
    }
    return fallback;
}

int getBlendMode(const TrackPtr& track) { return getBlendMode(chainOf(track)); }

int getStretchMode(const TrackPtr& track)
{
    const int fallback = validOr(defaultStretchMode, 3, 0);
    const auto param = setting(chainOf(track), "stretchmode");
    // A parameter without a value reads as mode 0, not as the preference; the preference serves an
    // absent parameter or a value such as 4.
    return param ? validOr(param->getInt(0, 0), 3, fallback) : fallback;
}

float getTimeOffset(const TrackPtr& track)
{
    const auto param = setting(chainOf(track), "timeoffset");
    const float milliseconds = param ? param->getFloat(0, 0.0f) : 0.0f;
    // 250 gives 0.25; NaN or infinity gives no offset, so it cannot spread into later time sums.
    return std::isfinite(milliseconds) ? milliseconds / 1000.0f : 0.0f;
}

int getReturnSendType(const TrackPtr& track)
{
    const auto param = setting(chainOf(track), "returnsendtype");
    // An absent setting means post-fader, but one present without a value reads 0 and so means
    // pre-fader.
    return param ? param->getInt(0, 0) : 1;
}

float trackFaderOpacity(const TrackPtr& track)
{
    return track ? faderOpacity(track->getVolume(), getLinkVolume(track->deviceChain)) : 1.0f;
}

float chainFaderOpacity(const ChainPtr& chain)
{
    return chain ? faderOpacity(chain->volume, getLinkVolume(chain)) : 1.0f;
}

TrackPtr inputSourceTrack(const TrackPtr& track, const LiveState& state)
{
    if (!track)
        return nullptr;
    // When routings are not followed the stored input target is ignored and id 0 is looked up in
    // its place.
    return state.findTrack(getFollowRoutings(track) ? track->inputRoutingTarget.read() : 0);
}
