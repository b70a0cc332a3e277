#pragma once
// The core object's side of the engine settings: what the settings manager
// writes into the core whenever a setting is delivered (at launch and on every
// change). Implemented over the core object; called on the message thread.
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
    // Re-points the live link at `host` (Live's computer).
    virtual void setNetworkAddress(const std::string& host) = 0;
};
