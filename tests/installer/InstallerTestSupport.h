/*
 * The fixture points the process-wide settings for Live's processes, the resources and the alerts
 * at its own temporary objects, and TearDown empties them again. A test starts a Live with
 * wine.run, calls makeInstaller, then pumps the message loop so that the assistant's timers and
 * messages can run. What the assistant does comes back through host and alerts, which the test
 * reads after pumping.
 */
#pragma once
// The setup assistant under Xvfb: a fake Live under Wine, a copy of the
// application's built resources, alerts recorded instead of shown, and a
// host that records what the assistant tells the core.
#include "foundation/Application.h"
#include "installer/Installer.h"
#include "installer/InstallerServices.h"
#include "installer/LiveApp.h"
#include "tests/support/FakeWineLive.h"
#include "tests/support/X11TestTools.h"

#include <gtest/gtest.h>

namespace installer_testing {

struct RecordingHost : kestrava::lumaweave::InstallerHost {
    void liveFound(const std::string& version, const std::string& edition) override
    {
        // Appends on every call, so the size of the list also shows whether a Live was reported
        // twice.
        found.push_back(version + " " + edition);
    }
    void openDemoProject() override { ++demoProjectOpened; }
    bool isLiveLinkAlive() const override { return alive; }

    std::vector<std::string> found;
    int demoProjectOpened = 0;
    bool alive = false;
};

inline void pump(int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds); }

// Tests the condition before the deadline, so one that already holds succeeds even with zero
// seconds. It must run on the message thread, as pump does.
inline bool pumpUntil(const std::function<bool()>& condition, double seconds)
{
    const double end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (!condition()) {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        pump(20);
    }
    return true;
}

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        x11_test::tolerateXErrors();
        // When the copy fails the assertion leaves SetUp at once; the test body is skipped but
        // TearDown still runs, with installer null.
        ASSERT_TRUE(juce::File(LUMAWEAVE_BUILT_RESOURCES).copyDirectoryTo(resources));
        kestrava::foundation::LiveApp::pluginsFolderName = "Lumaweave Plugins 1.0";
        kestrava::foundation::LiveApp::demoProjectFolderName = "Lumaweave 1.0 Demo Project";
        kestrava::foundation::LiveApp::setProcessRoot(wine.proc.getFullPathName().toStdString());
        kestrava::foundation::setResourcesFolder(resources);
        kestrava::foundation::setModalAlert(
            [this](const juce::String& title, const juce::String& text) { alerts.push_back(title + " / " + text); });
        // Static flags outlive a test, so an earlier installation in the same process would
        // otherwise change which pages are needed.
        kestrava::lumaweave::Installer::controlSurfaceWasInstalled = false;
        kestrava::lumaweave::Installer::openDemoProjectAnswer = false;
    }
    void TearDown() override
    {
        // The assistant goes first, and messages still queued are run while the fake folders and
        // the alert recorder are in place.
        installer.reset();
        pump(50);
        kestrava::foundation::LiveApp::setProcessRoot({});
        kestrava::foundation::setResourcesFolder({});
        kestrava::foundation::setModalAlert({});
    }

public:
    // Public for the tables of cases.
    kestrava::lumaweave::Installer& makeInstaller()
    {
        // The new Installer is built before the old one is destroyed, so both exist for a moment
        // when a test calls this again.
        installer = std::make_unique<kestrava::lumaweave::Installer>(host);
        return *installer;
    }
    int currentPage() { return installer->getMainComponent().getCurrentPage(); }
    // Everything a fresh Live lacks, in place, the control surface selected.
    void installEverything()
    {
        // Needs a Live already started in wine. Without one the assertion leaves only this method,
        // and the calling test goes on.
        const auto live = kestrava::foundation::LiveApp::findRunning();
        ASSERT_NE(live, nullptr);
        live->installPlugins();
        live->installDemoProject();
        live->installControlSurface();
        wine.writePreferencesCfg(true);
    }

    kestrava::foundation::Application application{"Lumaweave 1.0"};
    // Declared before resources, which is initialised from wine.root. In the same way host
    // precedes installer, so it outlives the assistant that was given it.
    testing_support::FakeWineLive wine;
    const juce::File resources = wine.root.getChildFile("Resources");
    RecordingHost host;
    std::vector<juce::String> alerts;
    std::unique_ptr<kestrava::lumaweave::Installer> installer;
};

} // namespace installer_testing
