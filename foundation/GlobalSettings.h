#pragma once
// Process-wide settings for code that has no core object at hand and reads
// them at every use: a track's properties fall back on the default modes, the
// media search looks in the search folder. The core writes them whenever the
// settings manager delivers them (engine/EngineSettingsTarget.h). Written and
// read on the message thread only; a worker is handed a copy.
#include <string>

// Blend mode (0-27) of a track or chain whose properties device names none.
inline int defaultBlendMode = 0;
// Stretch mode (0-3) of a track whose properties device names none.
inline int defaultStretchMode = 0;
// Root folder (UTF-8) searched by name for media files that are missing; empty: none.
inline std::string assetsSearchPath;
