/*
 * Implements the concrete pages, each tying a setup step to a way of moving on and, where it can
 * be skipped, to a test for whether it is needed. Work starts when a page becomes visible and ends
 * with next(): on a click, after the action page's delay, or when a once-a-second poll sees what
 * it waits for. Two static flags in Installer carry results forward, from the control surface page
 * to the restart page and from the demo question to the page that opens the project, so each
 * writer must stay ahead of its reader.
 */
#include "installer/InstallerPages.h"

#include "foundation/Application.h"
#include "installer/InstallerLayouts.h"
#include "installer/InstallerServices.h"
#include "installer/LiveApp.h"

namespace kestrava::lumaweave {
namespace {

using foundation::LiveApp;

// Runs a check or an action of a page; an error is shown, the window hidden,
// and the result is `fallback`.
template <typename Action>
bool guarded(foundation::InstallerComponent& page, Action action, bool fallback = false)
{
    // A std::exception stops here instead of escaping into JUCE's callbacks. In isNeeded() the
    // fallback of false makes a failed check read as "not needed"; visibilityChanged() drops the
    // result.
    try {
        return action();
    } catch (const std::exception& error) {
        Installer::showInstallationFailure(error);
        if (page.mainComponent != nullptr)
            page.mainComponent->close();
        return fallback;
    }
}

bool liveRuns() { return LiveApp::findRunning() != nullptr; }

class WelcomeComponent : public foundation::InstallerIconComponent {
public:
    WelcomeComponent()
        : InstallerIconComponent(applicationName(),
                                 "We will make sure that our control surface and plug-ins are installed properly.",
                                 "Continue")
    {
    }
    void visibilityChanged() override
    {
        // The title fades in over 2.2 seconds; its current bounds are passed as the target, so it
        // does not move.
        titleLabel.setAlpha(0.0f);
        juce::Desktop::getInstance().getAnimator().animateComponent(&titleLabel, titleLabel.getBounds(), 1.0f, 2200,
                                                                    false, 1.0, 0.0);
    }

private:
    static juce::String applicationName()
    {
        const auto* application = foundation::Application::getInstance();
        return application != nullptr ? application->getName() : juce::String();
    }
};

class LaunchComponent : public foundation::InstallerTextComponent, private juce::Timer {
public:
    LaunchComponent() : InstallerTextComponent("Please launch Ableton Live") {}
    bool isNeeded() override { return !liveRuns(); }
    void visibilityChanged() override
    {
        if (isVisible())
            startTimer(Installer::pollIntervalMs);
    }

private:
    void timerCallback() override
    {
        if (!liveRuns())
            return;
        // Stopped before moving on, so that later polls do not advance again.
        stopTimer();
        if (mainComponent != nullptr)
            mainComponent->next();
    }
};

// An action page that installs one thing as it appears.
class InstallComponent : public foundation::InstallerActionComponent {
public:
    using Check = bool (LiveApp::*)() const;
    using Install = void (LiveApp::*)() const;

    // The two member pointers choose the step, so one class serves control surface, devices and
    // demo project. `installingFlag` may be null; otherwise it must outlive the page.
    InstallComponent(const juce::String& text, Check installed, Install install, bool* installingFlag = nullptr)
        : InstallerActionComponent(text), installed(installed), install(install), installingFlag(installingFlag)
    {
    }
    bool isNeeded() override
    {
        return guarded(*this, [this] {
            // Without a running Live there is nothing to ask, and the page counts as not needed.
            const auto live = LiveApp::findRunning();
            return live != nullptr && !((*live).*installed)();
        });
    }
    void visibilityChanged() override
    {
        // The base call comes first, so the advance is scheduled even when installing throws; its
        // delay counts from the showing, not from the end of the installation.
        InstallerActionComponent::visibilityChanged();
        if (!isVisible())
            return;
        guarded(*this, [this] {
            if (const auto live = LiveApp::findRunning()) {
                // Set before installing, so the restart page counts as needed even if the
                // installation fails halfway.
                if (installingFlag != nullptr)
                    *installingFlag = true;
                ((*live).*install)();
            }
            return true;
        });
    }

private:
    Check installed;
    Install install;
    bool* installingFlag;
};

// Waits for two events in turn, Live gone and Live back. With polls seeing Live running, running,
// gone, running, the third sets sawLiveQuit and the fourth moves on; without the flag the Live
// still running would pass at the first poll.
class RestartComponent : public foundation::InstallerTextComponent, private juce::Timer {
public:
    RestartComponent() : InstallerTextComponent("Please restart Ableton Live") {}
    bool isNeeded() override { return Installer::controlSurfaceWasInstalled; }
    void visibilityChanged() override
    {
        // A quit seen during an earlier showing must not count for this one.
        sawLiveQuit = false;
        if (isVisible())
            startTimer(Installer::pollIntervalMs);
    }

private:
    void timerCallback() override
    {
        if (!sawLiveQuit) {
            sawLiveQuit = !liveRuns();
            return;
        }
        if (!liveRuns())
            return;
        stopTimer();
        if (mainComponent != nullptr)
            mainComponent->next();
    }
    bool sawLiveQuit = false;
};

// Whether the page is needed is read from LiveApp, but it ends on a different signal: the host
// reporting that the control surface talks to the application.
class ConnectComponent : public foundation::InstallerVideoComponent, private juce::Timer {
public:
    explicit ConnectComponent(InstallerHost& host)
        : InstallerVideoComponent(foundation::getResourcesFolder().getChildFile("ControlSurfaceInstallVideo.mp4"),
                                  "In Live's preferences, under 'Link / MIDI', select the Kestrava control surface."),
          host(host)
    {
    }
    bool isNeeded() override
    {
        return guarded(*this, [] {
            const auto live = LiveApp::findRunning();
            return live != nullptr && !live->isControlSurfaceSelected();
        });
    }
    void visibilityChanged() override
    {
        InstallerVideoComponent::visibilityChanged();
        if (isVisible())
            startTimer(Installer::pollIntervalMs);
    }

private:
    void timerCallback() override
    {
        if (!host.isLiveLinkAlive())
            return;
        stopTimer();
        // Ends the looping, which nothing else here does when the page is left.
        stopVideo();
        if (mainComponent != nullptr)
            mainComponent->next();
    }
    InstallerHost& host;
};

class DemoProjectComponent : public foundation::InstallerYesNoComponent {
public:
    DemoProjectComponent()
        : InstallerYesNoComponent("Demo Project", "Get started with our Demo Project", "project_icon.png")
    {
    }
    void answer(bool yes) override
    {
        // Stored before moving on, because OpenDemoProjectComponent::isNeeded() reads it to decide
        // whether the next page is skipped.
        Installer::openDemoProjectAnswer = yes;
        InstallerYesNoComponent::answer(yes);
    }
};

class OpenDemoProjectComponent : public foundation::InstallerActionComponent {
public:
    explicit OpenDemoProjectComponent(InstallerHost& host)
        : InstallerActionComponent("Opening Demo Project..."), host(host)
    {
    }
    bool isNeeded() override { return Installer::openDemoProjectAnswer; }
    void visibilityChanged() override
    {
        InstallerActionComponent::visibilityChanged();
        if (isVisible())
            host.openDemoProject();
    }

private:
    InstallerHost& host;
};

class DoneComponent : public foundation::InstallerIconComponent {
public:
    // The button runs the same next() as on the welcome page; no page follows this one.
    DoneComponent() : InstallerIconComponent("Done!", "Lumaweave is up and running, enjoy!", "Close") {}
};

} // namespace

// The order must match InstallerPageIndex, where restartPage is 3 for the fourth entry here, and
// Installer's showPage(0) relies on the welcome page being first. Two pages keep `host` by
// reference, so it must outlive them.
std::vector<std::shared_ptr<foundation::InstallerComponent>> makeInstallerPages(InstallerHost& host)
{
    return {
        std::make_shared<WelcomeComponent>(),
        std::make_shared<LaunchComponent>(),
        std::make_shared<InstallComponent>("Installing Control Surface", &LiveApp::isControlSurfaceInstalled,
                                           &LiveApp::installControlSurface, &Installer::controlSurfaceWasInstalled),
        std::make_shared<RestartComponent>(),
        std::make_shared<ConnectComponent>(host),
        std::make_shared<InstallComponent>("Installing Plugins", &LiveApp::arePluginsInstalled,
                                           &LiveApp::installPlugins),
        std::make_shared<InstallComponent>("Installing Demo Project", &LiveApp::isDemoProjectInstalled,
                                           &LiveApp::installDemoProject),
        std::make_shared<DemoProjectComponent>(),
        std::make_shared<OpenDemoProjectComponent>(host),
        std::make_shared<DoneComponent>(),
    };
}

} // namespace kestrava::lumaweave
