#pragma once
// The output window's view, which drives the whole program: it owns the
// engine's OpenGL 3.2 core context (a child X window over its area) and the
// program's one renderer, runs the core's setup once the context exists
// (handing the bridge the way to make it current again for quit), and
// then, at every tick of a timer at the "framerate" setting, runs a frame:
// the core's update, then with the context current its draw at the view's
// size and the master picture into the view's own target, blitted to the
// window and presented.
//
// A double click toggles full screen, a click and drag moves the window; the
// space bar goes to Live and every other key on to the window. Message thread
// only; the bridge and the settings store must outlive the view.
#include "Lumaweave/GlChildWindowComponent.h"
#include "platform/defaults/UserDefaults.h"

#include <memory>

class FrameTimer;
class LumaweaveAppImpl;
namespace kestrava::lumaweave {
class Fbo;
class OpenGLRenderer;
}

class LumaweaveOpenGLView : public GlChildWindowComponent {
public:
    LumaweaveOpenGLView(platform::UserDefaults& defaults, LumaweaveAppImpl& bridge);
    ~LumaweaveOpenGLView() override;

    // One whole frame; the timer calls it. Nothing happens without a context.
    void frame();
    // The frame rate in use; 0 until the context exists.
    int getFramerate() const;
    // Periods without a frame because frames ran late (FramePacing).
    double getFramesMissed() const;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    void start();
    void stop();

    platform::UserDefaults& mDefaults;
    LumaweaveAppImpl& mBridge;
    std::unique_ptr<kestrava::lumaweave::OpenGLRenderer> mRenderer;
    std::shared_ptr<kestrava::lumaweave::Fbo> mFbo;
    std::unique_ptr<FrameTimer> mTimer;
    bool mSetupDone = false;
    juce::ComponentDragger mDragger;
};
