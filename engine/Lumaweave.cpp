/*
 * Ties the live link, the compositor, the plugins and the Syphon outputs into one frame loop.
 * update() takes in what Live sent and may call back into liveStateReset(), liveShutdown() and
 * trackNamesChanged(); draw() then renders the current set and publishes its pictures, and
 * drawMasterToFbo() scales the last master picture into a caller's target without rendering anew.
 * The link's live state is the shared data: the steps ask for it afresh and cope with there being
 * none. Deleting GL objects after a shutdown is put off from update() to draw() through
 * shutdownPending.
 */
#include "engine/Lumaweave.h"

#include "engine/BuiltinPlugins.h"
#include "engine/TrackProperties.h"
#include "foundation/Clock.h"
#include "foundation/Console.h"
#include "foundation/GlobalSettings.h"
#include "foundation/LinkUtils.h"
#include "foundation/StickyWeakPointer.h"
#include "installer/LiveApp.h"
#include "media/AssetCache.h"
#include "media/VideoSyphonServer.h"
#include "platform/desktop/OpenDocument.h"
#include "platform/media/VideoDecoder.h"
#include "renderer/Helpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <stdexcept>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleMessage;
using kestrava::foundation::LinkConfig;
using kestrava::foundation::LiveApp;
using kestrava::foundation::appTime;
using kestrava::foundation::live::LiveState;
using kestrava::lumaweave::BlendProcessor;
using kestrava::lumaweave::Fbo;
using kestrava::lumaweave::Renderer;

namespace {

// Returns at once, so the frame loop is not held up while the box is open; the null callback means
// nobody learns when it is closed.
void showNativeMessageBox(const juce::String& title, const juce::String& message)
{
    juce::NativeMessageBox::showAsync(juce::MessageBoxOptions()
                                          .withIconType(juce::MessageBoxIconType::NoIcon)
                                          .withTitle(title)
                                          .withMessage(message)
                                          .withButton("OK"),
                                      nullptr);
}

} // namespace

Lumaweave::Lumaweave() : Lumaweave(LinkConfig()) {}

Lumaweave::Lumaweave(const LinkConfig& config)
    : Application("Lumaweave 1.0"),
      liveLaunched([](const std::string&, const std::string&) {}),
      showMessageBox(showNativeMessageBox),
      engine(config)
{
    // Static names, so they apply to every LiveApp; they are set before the installer exists.
    LiveApp::pluginsFolderName = "Lumaweave Plugins 1.0";
    LiveApp::demoProjectFolderName = "Lumaweave 1.0 Demo Project";
    // InstallerHost is a private base, so the conversion has to be made here, inside a member:
    // make_unique could not convert a Lumaweave& itself.
    auto& host = static_cast<kestrava::lumaweave::InstallerHost&>(*this);
    installer = std::make_unique<kestrava::lumaweave::Installer>(host);
}

Lumaweave::~Lumaweave()
{
    // Plugins go while the compositor they draw for still exists.
    plugins().clear();
    // The registry is static, so no member's destructor would empty it.
    SyphonOutputRegistry::clear();
    blendProcessor.reset();
    statsCallbacks.clear();
    installer.reset();
}

Lumaweave* Lumaweave::getInstance()
{
    // Lumaweave is the only kind of application object.
    return static_cast<Lumaweave*>(Application::getInstance());
}

void Lumaweave::setup()
{
    engine.setup();
    // Made after the compositor's own setup; until it exists drawMasterToFbo() only clears its
    // target.
    blendProcessor = std::make_unique<BlendProcessor>();
    Console::write(ConsoleMessage(kestrava::foundation::ConsoleInfo, "Lumaweave started."));
}

void Lumaweave::update()
{
    kestrava::foundation::StickyWeakPointerBase::updateAll();
    // Passing this makes the core the listener, so a reset or shutdown may already have happened
    // when the lines below run.
    link().update(this);
    link().flushPending();

    // Checked once per update, so the real interval is half a second plus the wait for the next
    // update. The time is taken anew rather than advanced by 0.5, so a long stall is followed by
    // one report, not a burst.
    if (appTime() - lastStatsTime > statsIntervalSeconds) {
        const auto [shortest, longest] = frameMeter.frameTimeRange();
        publishStats(frameMeter.framesPerSecond(), shortest, longest);
        lastStatsTime = appTime();
    }
}

void Lumaweave::publishStats(float framesPerSecond, float shortestSeconds, float longestSeconds)
{
    const float longestMs = longestSeconds * 1000.0f;
    // Callbacks are called even when there is no set. One must not call addStatsCallback() from
    // here, since growing the vector would invalidate this loop.
    for (const auto& callback : statsCallbacks)
        callback(framesPerSecond, shortestSeconds * 1000.0f, longestMs);

    const auto state = link().getLiveState();
    if (!state)
        return;
    // Devices get the frame rate and the longest frame time only; a longest frame of 0.025 s is
    // sent as 25.
    for (const auto& device : state->statusDevices()) {
        link().sendResponse(device->id, "fps", framesPerSecond, true);
        link().sendResponse(device->id, "mft", longestMs, true);
    }
}

void Lumaweave::draw(const ivec2& viewSize)
{
    // Ahead of the size check, so the plugins and assets of a closed Live go even when the view is
    // too small to render.
    if (shutdownPending) {
        shutdownPending = false;
        plugins().clear();
        assetCache.clear();
    }
    Renderer::get()->FlushTextureCache();
    platform::letIdleBgraRowsGo();
    // Counts calls of draw(), including those that skip rendering below.
    frameMeter.tick();
    const ivec2 size = useCustomRenderSize ? ivec2{drawWidth, drawHeight} : viewSize;

    // One short side is enough: 1920 x 19 is skipped, 20 x 20 is drawn.
    if (size.x < minimumRenderSize || size.y < minimumRenderSize) {
        // Once per size, not at every frame.
        if (size != warnedRenderSize)
            Console::write(ConsoleMessage(kestrava::foundation::ConsoleWarning,
                                          "Render size is smaller than 20 x 20, skipping rendering"));
        warnedRenderSize = size;
    } else {
        // Forgetting the size lets the same small size warn again after a good one.
        warnedRenderSize.reset();
        const auto state = link().getLiveState();
        Console::purge();
        // While the surface is silent or of another version the set stands
        // still and every output keeps its last picture.
        if (state && link().isAlive() && link().versionsMatch()) {
            if (state->masterTrack) {
                const auto transport = state->getTransportState();
                // The samplers' frame decoding, before any plugin draws this frame.
                builtin_plugins::prepareFrame();
                // Before the compositor, which looks up the plugin of each device while it draws.
                plugins().update(transport, *state);
                engine.draw(size, *state, transport);
                if (masterSyphonOutputEnabled)
                    if (const auto master = engine.findTrackBuffer(state->masterTrack->id))
                        SyphonOutputRegistry::addToMaster(master->toBuffer(), masterOpacity(*state));
            }
            if (returnTracksSyphonOutEnabled)
                publishReturnTracks(*state);
        }
        // Also while Live is silent: the outputs repeat their last pictures.
        SyphonOutputRegistry::publishAll();
    }
    // Also reached when rendering was skipped, so pending messages do not wait for a usable size.
    link().flushPending();
}

void Lumaweave::publishReturnTracks(const LiveState& state)
{
    // One letter per output: returns past "Z" are not published.
    const size_t count = std::min<size_t>(state.returnTracks.size(), maxReturnOutputs);
    // Counts from 1 so that 64 + n gives the ASCII letter: 1 is "A" (65), 26 is "Z" (90). A return
    // without a track or buffer is skipped but keeps its letter, so the second return stays
    // "Return B" when the first is missing.
    for (size_t n = 1; n <= count; ++n) {
        const auto& track = state.returnTracks[n - 1];
        const auto buffer = track ? engine.findTrackBuffer(track->id) : nullptr;
        if (!buffer)
            continue;
        const float relative = track->getRelativeVolume();
        // A volume of 0.425 gives 0.5; full volume 1.0 gives about 1.18 and is capped at 1.
        const float amount = relative > 0.0f ? std::min(relative, 1.0f) : 0.0f; // NaN gives 0
        SyphonOutputRegistry::addToServer("Return " + std::string(1, char(64 + n)), buffer->toBuffer(), amount);
    }
}

// Both callers have checked that there is a master track. With the fader unlinked the picture goes
// out at full strength.
float Lumaweave::masterOpacity(const LiveState& state) const
{
    return linkMasterFaderEnabled ? trackFaderOpacity(state.masterTrack) : 1.0f;
}

void Lumaweave::drawMasterToFbo(const std::shared_ptr<Fbo>& target)
{
    const auto state = link().getLiveState();
    if (!state || !state->masterTrack) {
        target->clear();
        return;
    }
    const auto buffer = engine.findTrackBuffer(state->masterTrack->id);
    if (!buffer || !blendProcessor) {
        target->clear();
        return;
    }
    // Fits the whole picture inside the target: a 1600 x 900 master in an 800 x 800 target becomes
    // 800 x 450.
    const auto fit = scaleToFitRect(buffer->getSize(), target->getSize());
    blendProcessor->copy(target, buffer->toBuffer()->getTexture(), {fit.getWidth(), fit.getHeight()}, false,
                         masterOpacity(*state));
}

void Lumaweave::setMasterSyphonOutputEnabled(bool enabled) { masterSyphonOutputEnabled = enabled; }

void Lumaweave::setReturnTracksSyphonOutEnabled(bool enabled) { returnTracksSyphonOutEnabled = enabled; }

void Lumaweave::setLinkMasterFaderEnabled(bool enabled) { linkMasterFaderEnabled = enabled; }

void Lumaweave::setUseCustomRenderSize(bool useCustomSize) { useCustomRenderSize = useCustomSize; }

// Neither side is checked here; draw() skips rendering while one is below the minimum.
void Lumaweave::setDrawWidth(int width) { drawWidth = width; }

void Lumaweave::setDrawHeight(int height) { drawHeight = height; }

// Track properties read their fallbacks without the core at hand.
void Lumaweave::setDefaultBlendMode(int mode) { defaultBlendMode = mode; }

void Lumaweave::setDefaultStretchMode(int mode) { defaultStretchMode = mode; }

void Lumaweave::setCrossfadeEqualPower(bool equalPower) { engine.setCrossfadeEqualPower(equalPower); }

void Lumaweave::setNetworkAddress(const std::string& host) { link().setHost(host); }

// The media search and the samplers' workers read it without the core at hand.
void Lumaweave::setAssetsSearchPath(const std::string& folder) { assetsSearchPath = folder; }

void Lumaweave::openInstaller() { installer->showPage(0); }

void Lumaweave::liveFound(const std::string& version, const std::string& edition)
{
    // The function is public and replaceable, and calling an empty std::function would throw.
    if (liveLaunched)
        liveLaunched(version, edition);
}

bool Lumaweave::isLiveLinkAlive() const { return link().isAlive(); }

juce::String Lumaweave::demoSetName(const juce::String& version, const juce::String& edition)
{
    // Exact, case-sensitive names; any other edition gets an intro set.
    const bool fullEdition = edition == "Suite" || edition == "Beta" || edition == "Trial";
    // Newest first, since Live 11 would pass the test for 10 as well. For a Suite, 12.0.0 gets the
    // Live 11 demo set and 10.1.0 the Live 10 one; 9.7.0 passes neither test and throws.
    if (kestrava::foundation::versionLessOrEqual("11.0.0", version))
        return fullEdition ? "Demo Set Live 11.als" : "Intro Set Live 10.als";
    if (kestrava::foundation::versionLessOrEqual("10.0.0", version))
        return fullEdition ? "Demo Set Live 10.als" : "Intro Set Live 10.als";
    throw std::runtime_error("Incompatible Live version");
}

void Lumaweave::openDemoProject()
{
    // Each step that fails throws, demoSetName() included, so the one handler below turns every
    // such failure into the message box with its text.
    try {
        const auto live = LiveApp::findRunning();
        if (!live)
            throw std::runtime_error("Please launch Ableton Live to open the Demo Project");
        const juce::File folder = live->getDemoProjectPath();
        const juce::File file = folder.getChildFile(demoSetName(live->getVersion(), live->getEdition()));
        if (!file.existsAsFile())
            throw std::runtime_error("Demo Project file does not exist!");
        if (!platform::openDocument(file.getFullPathName().toStdString()))
            throw std::runtime_error("The Demo Project could not be opened");
    } catch (const std::exception& failure) {
        showMessageBox("Couldn't open Demo Project", failure.what());
    }
}

void Lumaweave::addStatsCallback(StatsCallback callback) { statsCallbacks.push_back(std::move(callback)); }

void Lumaweave::liveStateReset()
{
    const auto state = link().getLiveState();
    plugins().resetAll();
    // After resetAll(), so anything the plugins queued while being reset is dropped too.
    link().clearPending();
    if (state)
        state->clearAllNotes();
    engine.resetRenderers();
}

void Lumaweave::liveShutdown()
{
    // The plugins live on until the next draw(), so they are put back to their initial state now.
    plugins().resetAll();
    link().clearPending();
    link().resetLiveState();
    link().requestRefresh();
    // This runs inside update(), without a current context; the plugins and
    // assets own GL objects, so they go at the start of the next draw().
    shutdownPending = true;
}

// The message carries no names, only the number 1: it is a notice, not the new list.
void Lumaweave::trackNamesChanged()
{
    link().sendToDevices(juce::OSCMessage(juce::OSCAddressPattern("/kestrava/updateTrackNames"), juce::int32(1)));
}
