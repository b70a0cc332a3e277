/*
 * Forwards the application's calls to one owned core object, testing for null because quit
 * destroys the core while the bridge lives on. setup stores the function that makes the output
 * context current, contextClosing drops it, and quit hands what is left to destroyWithContext.
 * setup therefore comes before drawing, and contextClosing before the context goes.
 */
#include "Lumaweave/LumaweaveAppImpl.h"

#include "Lumaweave/AnalyticsManager.h"
#include "Lumaweave/LiveKeyEvent.h"
#include "engine/Lumaweave.h"
#include "foundation/LiveEngineBase.h"
#include "platform/text/JuceText.h"
#include "renderer/ContextLifetime.h"

LumaweaveAppImpl::LumaweaveAppImpl() : mApp(std::make_unique<Lumaweave>())
{
    // The handler captures nothing, so it does not depend on the bridge; the analytics manager is
    // looked up when a launch is reported.
    mApp->liveLaunched = [](const std::string& version, const std::string& edition) {
        AnalyticsManager::sharedInstance().registerLiveLaunch(platform::juceText(version),
                                                              platform::juceText(edition));
    };
}

// Defined here because deleting mApp needs the complete Lumaweave type, which the header only
// declares.
LumaweaveAppImpl::~LumaweaveAppImpl() = default;

LumaweaveAppImpl& LumaweaveAppImpl::sharedInstance()
{
    // Never destroyed: the core goes with quit, before the runtime ends.
    static auto* instance = new LumaweaveAppImpl();
    return *instance;
}

void LumaweaveAppImpl::setup(std::function<bool()> makeContextCurrent)
{
    mMakeContextCurrent = std::move(makeContextCurrent);
    if (mApp)
        mApp->setup();
}

void LumaweaveAppImpl::contextClosing()
{
    // The empty function is how quit, through destroyWithContext, learns that no context is left
    // to make current.
    mMakeContextCurrent = nullptr;
}

void LumaweaveAppImpl::update()
{
    if (mApp)
        mApp->update();
}

void LumaweaveAppImpl::draw(const ivec2& viewSize)
{
    if (mApp)
        mApp->draw(viewSize);
}

void LumaweaveAppImpl::drawMasterToFbo(std::shared_ptr<kestrava::lumaweave::Fbo>& fbo)
{
    if (mApp)
        mApp->drawMasterToFbo(fbo);
}

bool LumaweaveAppImpl::keyDown(const juce::KeyPress& key)
{
    const auto name = liveKeyEventName(key);
    if (!name)
        return false;
    if (mApp)
        mApp->getEngine().link().sendToSurface(juce::OSCMessage("/kestrava/keyevent", *name));
    // Also true after quit, when nothing was sent: the key still counts as Live's and does not
    // fall through to the application.
    return true;
}

void LumaweaveAppImpl::openInstaller()
{
    if (mApp)
        mApp->openInstaller();
}

void LumaweaveAppImpl::openDemoProject()
{
    if (mApp)
        mApp->openDemoProject();
}

void LumaweaveAppImpl::quit()
{
    if (!mApp)
        return;
    // The core deletes its plugins' and passes' GL objects as it goes.
    kestrava::lumaweave::destroyWithContext(mMakeContextCurrent, [this] { mApp.reset(); });
}

bool LumaweaveAppImpl::isLivePlaying() const
{
    if (!mApp)
        return false;
    const auto state = mApp->getEngine().link().getLiveState();
    // The link may have no state to give, which counts as not playing.
    return state != nullptr && state->playing;
}

// The delegate registers the bridge for the settings before it makes the output window, so this
// and the setters below can be called before setup.
void LumaweaveAppImpl::setMasterSyphonOutputEnabled(bool enabled)
{
    if (mApp)
        mApp->setMasterSyphonOutputEnabled(enabled);
}

void LumaweaveAppImpl::setReturnTracksSyphonOutEnabled(bool enabled)
{
    if (mApp)
        mApp->setReturnTracksSyphonOutEnabled(enabled);
}

void LumaweaveAppImpl::setLinkMasterFaderEnabled(bool enabled)
{
    if (mApp)
        mApp->setLinkMasterFaderEnabled(enabled);
}

void LumaweaveAppImpl::setUseCustomRenderSize(bool useCustomSize)
{
    if (mApp)
        mApp->setUseCustomRenderSize(useCustomSize);
}

void LumaweaveAppImpl::setDrawWidth(int width)
{
    if (mApp)
        mApp->setDrawWidth(width);
}

void LumaweaveAppImpl::setDrawHeight(int height)
{
    if (mApp)
        mApp->setDrawHeight(height);
}

void LumaweaveAppImpl::setDefaultBlendMode(int mode)
{
    if (mApp)
        mApp->setDefaultBlendMode(mode);
}

void LumaweaveAppImpl::setDefaultStretchMode(int mode)
{
    if (mApp)
        mApp->setDefaultStretchMode(mode);
}

void LumaweaveAppImpl::setCrossfadeEqualPower(bool equalPower)
{
    if (mApp)
        mApp->setCrossfadeEqualPower(equalPower);
}

void LumaweaveAppImpl::setNetworkAddress(const std::string& host)
{
    if (mApp)
        mApp->setNetworkAddress(host);
}

void LumaweaveAppImpl::setAssetsSearchPath(const std::string& folder)
{
    if (mApp)
        mApp->setAssetsSearchPath(folder);
}
