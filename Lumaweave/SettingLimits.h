#pragma once
// The accepted range of every numeric setting. Settings can be edited by hand
// in the settings file, so a value is never trusted: an unreadable value, or
// one that means nothing (a frame rate of 0 or below, a mode outside the mode
// table), gives the setting's fallback; a count that is merely too large or
// too small is clamped into range. A size is the user's choice down to any
// small or negative value (the engine then warns and draws nothing); only a
// size too large to allocate is clamped. Either way the console says so.
// The fallback is the registered default when that is acceptable itself, else
// the value built in here. Message thread only (it reads the settings store).
#include "platform/defaults/UserDefaults.h"

#include <cstdint>
#include <optional>

struct IntegerSetting {
    enum Kind {
        count,  // positive values are clamped into range
        choice, // values outside the range fall back
        size,   // values above the maximum are clamped, all others kept
    };
    const char* key;
    Kind kind;
    int minimum;
    int maximum;
    int fallback;
};

namespace SettingLimits {

// Frames per second of the output view's timer.
inline constexpr IntegerSetting framerate{"framerate", IntegerSetting::count, 1, 240, 60};
// Custom render size: below 20 x 20 nothing is drawn; above 8192 the frame
// buffers of a whole set would no longer fit in memory.
inline constexpr IntegerSetting drawWidth{"drawWidth", IntegerSetting::size, INT32_MIN, 8192, 1920};
inline constexpr IntegerSetting drawHeight{"drawHeight", IntegerSetting::size, INT32_MIN, 8192, 1080};
inline constexpr IntegerSetting defaultBlendMode{"defaultBlendMode", IntegerSetting::choice, 0, 27, 0};
inline constexpr IntegerSetting defaultStretchMode{"defaultStretchMode", IntegerSetting::choice, 0, 3, 0};

int read(const platform::UserDefaults& defaults, const IntegerSetting& setting);

// The output window's size as typed in the control panel (no setting key:
// the window keeps its own frame). Below 32 the window cannot be grabbed
// again; above 16384 X11 refuses it.
inline constexpr IntegerSetting outputWindowWidth{"", IntegerSetting::count, 32, 16384, 1280};
inline constexpr IntegerSetting outputWindowHeight{"", IntegerSetting::count, 32, 16384, 720};
// A window position: far enough for any wall of screens, small enough for X11.
inline constexpr IntegerSetting windowPosition{"", IntegerSetting::choice, -30000, 30000, 0};

// Text typed into a numeric field: empty when it is no whole number (empty,
// a lone "-", letters), or when it means nothing for a count (0 or below);
// otherwise the number clamped into range, also when it is too long to read.
std::optional<int> fromTypedText(const juce::String& text, const IntegerSetting& setting);

} // namespace SettingLimits
