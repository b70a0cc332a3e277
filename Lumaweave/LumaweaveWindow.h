#pragma once
// The output window, what the audience sees. Loading it chooses its view:
// there is no Metal device on this platform, so it always takes the OpenGL
// view (whatever "forceOpenGLRenderer" says) and reports that to usage
// analytics. Its position and size persist between launches ("mainWindow").
// Closing and the keys the view passes on go to the handlers its controller
// sets. Message thread only.
#include "platform/defaults/UserDefaults.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class AnalyticsManager;
class LumaweaveAppImpl;
class LumaweaveOpenGLView;

class LumaweaveWindow : public juce::DocumentWindow {
public:
    LumaweaveWindow(platform::UserDefaults& defaults, LumaweaveAppImpl& bridge, AnalyticsManager& analytics);
    ~LumaweaveWindow() override;

    // Set once the view is chosen: true for the OpenGL view.
    std::optional<bool> usesOpenGLView;
    bool usesMetalView() const { return usesOpenGLView.has_value() && !*usesOpenGLView; }

    LumaweaveOpenGLView& getView() { return *mView; }
    // The X window id of the shown window; 0 while it has none.
    unsigned long nativeWindow() const;

    std::function<void()> onCloseRequest;
    std::function<bool(const juce::KeyPress&)> onKey;

    void closeButtonPressed() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void moved() override;
    void resized() override;

private:
    void saveFrame();

    platform::UserDefaults& mDefaults;
    LumaweaveOpenGLView* mView = nullptr;
    bool mFrameRestored = false;
};
