#pragma once
// Process-wide values that the application shell copies from the user's
// settings at launch and on every change, and that the compositor and the
// media search read at every use. Written and read on the message thread only.
#include <string>

// Blend mode (0-27) of a track or chain whose properties device names none.
inline int defaultBlendMode = 0;
// Stretch mode (0-3) of a track whose properties device names none.
inline int defaultStretchMode = 0;
// The crossfader's curve: equal power when set, linear otherwise.
inline bool crossfadeModeFlag = false;
// Root folder (UTF-8) searched by name for media files that are missing; empty: none.
inline std::string assetsSearchPath;
