#pragma once
// The only way the user's settings reach the engine: the settings manager
// calls these whenever a setting is delivered (at launch and on every change).
// The core object implements it; the application's bridge passes each call on
// while the core exists. Message thread only.
#include <string>

class EngineSettingsTarget {
public:
    virtual ~EngineSettingsTarget() = default;

    virtual void setMasterSyphonOutputEnabled(bool enabled) = 0;
    virtual void setReturnTracksSyphonOutEnabled(bool enabled) = 0;
    virtual void setLinkMasterFaderEnabled(bool enabled) = 0;
    virtual void setUseCustomRenderSize(bool useCustomSize) = 0;
    virtual void setDrawWidth(int width) = 0;
    virtual void setDrawHeight(int height) = 0;
    // Blend mode (0-27) of a track or chain whose properties device names none.
    virtual void setDefaultBlendMode(int mode) = 0;
    // Stretch mode (0-3) of a track whose properties device names none.
    virtual void setDefaultStretchMode(int mode) = 0;
    // The crossfader's curve: equal power when set, linear otherwise.
    virtual void setCrossfadeEqualPower(bool equalPower) = 0;
    // Re-points the live link at `host` (Live's computer).
    virtual void setNetworkAddress(const std::string& host) = 0;
    // Root folder (UTF-8) searched by name for media files that are missing; empty: none.
    virtual void setAssetsSearchPath(const std::string& folder) = 0;
};
