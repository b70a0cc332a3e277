#pragma once
// The bridge between the desktop application and the engine: it owns the core
// object from launch to quit and is the only way the output view, the
// application delegate and the menu reach it. The core's settings arrive here
// too (EngineSettingsTarget) and go on to the core.
//
// sharedInstance makes the bridge, and so the core, on first use and never
// releases it; after quit every forwarding operation does nothing.
// Message thread only.
#include "engine/EngineSettingsTarget.h"
#include "foundation/Vectors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class Lumaweave;
namespace kestrava::lumaweave {
class Fbo;
}

class LumaweaveAppImpl : public EngineSettingsTarget {
public:
    // Creates the core object (which binds the link's port and starts looking
    // for Live) and sends Live's launches on to usage analytics.
    LumaweaveAppImpl();
    ~LumaweaveAppImpl() override;
    LumaweaveAppImpl(const LumaweaveAppImpl&) = delete;
    LumaweaveAppImpl& operator=(const LumaweaveAppImpl&) = delete;

    static LumaweaveAppImpl& sharedInstance();

    // The core, null after quit.
    Lumaweave* getApp() const { return mApp.get(); }

    // Once, with the output view's context current. The core's GL objects are
    // made on that context: `makeContextCurrent` makes it current again for
    // quit, and says whether it could.
    void setup(std::function<bool()> makeContextCurrent);
    // The context given to setup is going: quit then abandons the core's GL
    // objects with it rather than deleting them against another context.
    void contextClosing();
    // The frame's steps: update outside the context lock, then draw and the
    // master output with the context current.
    void update();
    void draw(const ivec2& viewSize);
    void drawMasterToFbo(std::shared_ptr<kestrava::lumaweave::Fbo>& fbo);
    // Space and shift-space go to Live's control surface at once as
    // "/kestrava/keyevent"; true when the key was Live's.
    bool keyDown(const juce::KeyPress& key);
    void openInstaller();
    void openDemoProject();
    // Destroys the core at once (its link says goodbye to Live), with its
    // context current, or abandoning its GL objects once that context is
    // gone; a second quit does nothing.
    void quit();

    // Live's transport, as last mirrored; false without a core.
    bool isLivePlaying() const;

    void setMasterSyphonOutputEnabled(bool enabled) override;
    void setReturnTracksSyphonOutEnabled(bool enabled) override;
    void setLinkMasterFaderEnabled(bool enabled) override;
    void setUseCustomRenderSize(bool useCustomSize) override;
    void setDrawWidth(int width) override;
    void setDrawHeight(int height) override;
    void setDefaultBlendMode(int mode) override;
    void setDefaultStretchMode(int mode) override;
    void setCrossfadeEqualPower(bool equalPower) override;
    void setNetworkAddress(const std::string& host) override;
    void setAssetsSearchPath(const std::string& folder) override;

private:
    std::unique_ptr<Lumaweave> mApp;
    std::function<bool()> mMakeContextCurrent;
};
