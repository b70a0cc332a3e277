#include "Lumaweave/LumaweaveOpenGLView.h"

#include "Lumaweave/FrameTimer.h"
#include "Lumaweave/LumaweaveAppImpl.h"
#include "platform/x11gl/WindowState.h"
#include "renderer/ContextLifetime.h"
#include "renderer/GlState.h"
#include "renderer/OpenGLFbo.h"
#include "renderer/OpenGLRenderer.h"

LumaweaveOpenGLView::LumaweaveOpenGLView(platform::UserDefaults& defaults, LumaweaveAppImpl& bridge)
    : mDefaults(defaults), mBridge(bridge)
{
    setWantsKeyboardFocus(true);
    onContextCreated = [this] { start(); };
    onContextClosing = [this] { stop(); };
    onContextLost = [this] {
        kestrava::lumaweave::AbandonGlObjects abandon;
        stop();
    };
}

LumaweaveOpenGLView::~LumaweaveOpenGLView()
{
    mTimer.reset();
    closeContext();
}

void LumaweaveOpenGLView::start()
{
    mRenderer.reset();
    mRenderer = std::make_unique<kestrava::lumaweave::OpenGLRenderer>();
    // The core's GL objects belong to the first context; the window keeps its
    // peer, so a later context is not expected to need them.
    if (!mSetupDone) {
        mSetupDone = true;
        mBridge.setup([this] { return makeCurrentWithoutWindow(); });
    }
    setSwapInterval(1);
    mTimer = std::make_unique<FrameTimer>(mDefaults, [this] { frame(); });
}

void LumaweaveOpenGLView::stop()
{
    // The core's GL objects, made on the first context, go with it.
    mBridge.contextClosing();
    mTimer.reset();
    mFbo.reset();
    mRenderer.reset();
}

int LumaweaveOpenGLView::getFramerate() const
{
    return mTimer != nullptr ? mTimer->getFramerate() : 0;
}

double LumaweaveOpenGLView::getFramesMissed() const
{
    return mTimer != nullptr ? mTimer->getFramesMissed() : 0.0;
}

void LumaweaveOpenGLView::frame()
{
    mBridge.update();
    if (!makeCurrent() || mRenderer == nullptr)
        return;
    // From here to the swap only the renderer touches the context's state.
    const kestrava::lumaweave::GlFrame glFrame;

    const auto drawable = getDrawableBounds();
    const ivec2 drawableSize{drawable.getWidth(), drawable.getHeight()};
    mRenderer->clearWindow(drawableSize);

    // The engine renders at the size in points; the drawable may have more pixels.
    const ivec2 size{getWidth(), getHeight()};
    if (size.x > 0 && size.y > 0) {
        if (mFbo == nullptr || mFbo->getSize() != size) {
            mFbo.reset();
            mFbo = mRenderer->CreateFbo(size);
        }
        mBridge.draw(size);
        mBridge.drawMasterToFbo(mFbo);
        if (mFbo != nullptr)
            mRenderer->showInWindow(mFbo, drawableSize);
    }
    swapBuffers();
}

void LumaweaveOpenGLView::mouseDown(const juce::MouseEvent& e)
{
    auto* window = getTopLevelComponent();
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    if (peer != nullptr && e.mods.isLeftButtonDown() && e.getNumberOfClicks() == 2) {
        const auto handle = static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
        platform::WindowState::setFullScreen(handle, !platform::WindowState::isFullScreen(handle));
    }
    if (window != nullptr)
        mDragger.startDraggingComponent(window, e.getEventRelativeTo(window));
    GlChildWindowComponent::mouseDown(e);
}

void LumaweaveOpenGLView::mouseDrag(const juce::MouseEvent& e)
{
    if (auto* window = getTopLevelComponent(); window != nullptr && e.mods.isLeftButtonDown())
        mDragger.dragComponent(window, e.getEventRelativeTo(window), nullptr);
}

bool LumaweaveOpenGLView::keyPressed(const juce::KeyPress& key)
{
    // Other keys go on, so the application's shortcuts keep working.
    return mBridge.keyDown(key);
}
