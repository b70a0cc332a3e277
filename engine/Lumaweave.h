#pragma once
// The engine's root object. The shell's bridge makes exactly one at launch and
// drives it: setup() once its output view has a current OpenGL context and
// renderer, then per frame update() (outside the context lock), draw() and
// drawMasterToFbo() (context locked and current). It owns the compositor,
// whose base owns the live link and the plugin host, the blend processor of
// the output step and the frame statistics, and it answers the live link's
// callbacks, which arrive inside update(). The user's settings arrive through
// EngineSettingsTarget: the compositor's own in its members, those read by
// code without the core at hand in foundation/GlobalSettings.h.
//
// Main thread (the JUCE message thread) only. getInstance() is valid from the
// start of construction to the end of destruction. Destroy it with the
// context of its setup() current, since it deletes the GL objects of its
// plugins and passes; an owner that can no longer make that context current
// destroys it inside AbandonGlObjects (destroyWithContext does either, see
// renderer/ContextLifetime.h).
#include "engine/EngineSettingsTarget.h"
#include "engine/FrameMeter.h"
#include "engine/LiveEngine.h"
#include "foundation/Application.h"
#include "foundation/LinkConfig.h"
#include "foundation/LiveStateChangedListener.h"
#include "installer/Installer.h"
#include "renderer/Processors.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Lumaweave : public EngineSettingsTarget,
                  public kestrava::foundation::LiveStateChangedListener,
                  public kestrava::foundation::Application,
                  private kestrava::lumaweave::InstallerHost {
public:
    // Frames per second, shortest and longest frame time in milliseconds.
    using StatsCallback = std::function<void(float framesPerSecond, float shortestFrameMs, float longestFrameMs)>;

    Lumaweave();
    // With the live link's ports chosen by a test.
    explicit Lumaweave(const kestrava::foundation::LinkConfig& config);
    ~Lumaweave() override;

    // The core object holding the registered application, or null.
    static Lumaweave* getInstance();

    // Builds the blend-mode passes and the output step's processor. Shader
    // errors propagate (std::runtime_error).
    void setup();

    // Applies what the link received, runs its handshake and sends the frame
    // statistics every half second.
    void update();
    // Draws the set at the view's size (or the custom render size) while the
    // control surface is alive and compatible; otherwise the pictures stay.
    void draw(const ivec2& viewSize);
    // The master picture fitted into `target` with its aspect ratio kept;
    // `target` is cleared when there is no set or no master.
    void drawMasterToFbo(const std::shared_ptr<kestrava::lumaweave::Fbo>& target);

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
    // Shows the setup assistant at its first page.
    void openInstaller();
    // Opens the demo Live set that suits the running Live with its default
    // application; any failure is shown in a message box, never thrown.
    void openDemoProject() override;
    void addStatsCallback(StatsCallback callback);

    // The demo set's file name for a Live version and edition; throws
    // std::runtime_error for a Live older than 10.
    static juce::String demoSetName(const juce::String& version, const juce::String& edition);

    LiveEngine& getEngine() { return engine; }

    void liveStateReset() override;
    void liveShutdown() override;
    void trackNamesChanged() override;

    // What the matching setters last received; read at the next frame.
    bool masterSyphonOutputEnabled = false;
    bool returnTracksSyphonOutEnabled = false;
    bool linkMasterFaderEnabled = false;
    bool useCustomRenderSize = false;
    int32_t drawWidth = 20;
    int32_t drawHeight = 20;

    // The setup assistant found a running Live (version, edition); the bridge
    // replaces it to tell usage analytics.
    std::function<void(const std::string& version, const std::string& edition)> liveLaunched;
    // Shows a failure of a desktop command (title, message); an asynchronous
    // message box without icon unless a test replaces it.
    std::function<void(const juce::String& title, const juce::String& message)> showMessageBox;

    static constexpr int minimumRenderSize = 20;
    static constexpr double statsIntervalSeconds = 0.5;
    // "Return A" to "Return Z".
    static constexpr size_t maxReturnOutputs = 26;

    // The setup assistant; it lives as long as the core.
    kestrava::lumaweave::Installer& getInstaller() { return *installer; }

private:
    // The compositor's live link and plugin host.
    kestrava::foundation::Connection& link() { return engine.link(); }
    const kestrava::foundation::Connection& link() const { return engine.link(); }
    kestrava::foundation::PluginManager& plugins() { return engine.plugins(); }

    void liveFound(const std::string& version, const std::string& edition) override;
    bool isLiveLinkAlive() const override;
    void publishStats(float framesPerSecond, float shortestSeconds, float longestSeconds);
    float masterOpacity(const kestrava::foundation::live::LiveState& state) const;
    // Each drawn return track to "Return " + its letter, at its volume / 0.85.
    void publishReturnTracks(const kestrava::foundation::live::LiveState& state);

    LiveEngine engine;
    FrameMeter frameMeter;
    std::vector<StatsCallback> statsCallbacks;
    std::unique_ptr<kestrava::lumaweave::BlendProcessor> blendProcessor;
    double lastStatsTime = 0.0;
    // The too-small size last warned about; empty while the size is fine.
    std::optional<ivec2> warnedRenderSize;
    // Live shut down: plugins and assets are dropped at the next draw().
    bool shutdownPending = false;
    // Made last in the constructor, so it finds everything it reports to.
    std::unique_ptr<kestrava::lumaweave::Installer> installer;
};
