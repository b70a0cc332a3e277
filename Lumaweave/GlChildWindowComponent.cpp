/*
 * Keeps a native OpenGL child window in step with a JUCE component. The watcher's callbacks and
 * the calls that need the context meet in peerChanged, which closes the context of a peer that
 * went, makes one once the component shows, and otherwise shows or hides the window. placeWindow
 * copies the component's area to the child window.
 */
#include "Lumaweave/GlChildWindowComponent.h"

#include "foundation/Console.h"

class GlChildWindowComponent::Watcher : public juce::ComponentMovementWatcher {
public:
    explicit Watcher(GlChildWindowComponent& c) : juce::ComponentMovementWatcher(&c), owner(c) {}

private:
    void componentMovedOrResized(bool, bool) override { owner.placeWindow(); }
    void componentPeerChanged() override { owner.peerChanged(); }
    void componentVisibilityChanged() override { owner.peerChanged(); }

    GlChildWindowComponent& owner;
};

GlChildWindowComponent::GlChildWindowComponent() : mWatcher(std::make_unique<Watcher>(*this))
{
    setOpaque(true);
}

GlChildWindowComponent::~GlChildWindowComponent()
{
    // The watcher goes first, so that no callback reaches peerChanged or placeWindow while the
    // context closes.
    mWatcher.reset();
    closeContext();
}

bool GlChildWindowComponent::hasContext()
{
    followPeer();
    return mWindow != nullptr;
}

bool GlChildWindowComponent::makeCurrent()
{
    followPeer();
    if (mWindow == nullptr)
        return false;
    mWindow->makeCurrent();
    return true;
}

bool GlChildWindowComponent::makeCurrentWithoutWindow()
{
    return mWindow != nullptr && mWindow->makeCurrentWithoutWindow();
}

void GlChildWindowComponent::swapBuffers()
{
    followPeer();
    if (mWindow != nullptr)
        mWindow->swapBuffers();
}

void GlChildWindowComponent::setSwapInterval(int interval)
{
    mSwapInterval = interval;
    if (mWindow != nullptr)
        mWindow->setSwapInterval(interval);
}

void GlChildWindowComponent::peerChanged()
{
    auto* peer = getPeer();
    if (peer != mPeer)
        closeContext();
    mPeer = peer;
    if (mPeer == nullptr)
        return;
    // A component that has a peer but is not showing yet waits here for its next visibility
    // callback.
    if (mWindow == nullptr && isShowing()) {
        try {
            const auto handle = reinterpret_cast<juce::pointer_sized_uint>(mPeer->getNativeHandle());
            const auto area = drawableArea();
            mWindow = std::make_unique<platform::GlChildWindow>(static_cast<unsigned long>(handle), area.getWidth(),
                                                                area.getHeight());
        } catch (const std::exception& e) {
            kestrava::foundation::Console::write(kestrava::foundation::ConsoleMessage(
                kestrava::foundation::ConsoleError, std::string("OpenGL output not available: ") + e.what()));
            // mWindow is still null, so the next peer or visibility callback tries again.
            // followPeer does not, because mPeer already matches.
            return;
        }
        // The window is placed, current and has its swap interval before onContextCreated runs, so
        // the handler can draw or read the drawable's size.
        placeWindow();
        mWindow->makeCurrent();
        mWindow->setSwapInterval(mSwapInterval);
        if (onContextCreated)
            onContextCreated();
        return;
    }
    if (mWindow != nullptr)
        mWindow->setVisible(isShowing());
}

void GlChildWindowComponent::followPeer()
{
    if (getPeer() != mPeer)
        peerChanged();
}

void GlChildWindowComponent::placeWindow()
{
    if (mWindow == nullptr || mPeer == nullptr)
        return;
    mDrawable = drawableArea();
    mWindow->setBounds(mDrawable.getX(), mDrawable.getY(), mDrawable.getWidth(), mDrawable.getHeight());
}

juce::Rectangle<int> GlChildWindowComponent::drawableArea() const
{
    // At a scale of 1.5, an area of 640 x 360 at (100, 50) becomes 960 x 540 at (150, 75).
    return (mPeer->getAreaCoveredBy(*this).toDouble() * mPeer->getPlatformScaleFactor()).toNearestInt();
}

void GlChildWindowComponent::closeContext()
{
    if (mWindow == nullptr)
        return;
    if (mWindow->makeCurrentWithoutWindow()) {
        if (onContextClosing)
            onContextClosing();
    } else if (onContextLost) {
        onContextLost();
    }
    mWindow.reset();
    mDrawable = {};
}
