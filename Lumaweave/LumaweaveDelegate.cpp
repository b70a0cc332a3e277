#include "Lumaweave/LumaweaveDelegate.h"

#include "Lumaweave/AnalyticsManager.h"
#include "Lumaweave/ApplicationStateBindings.h"
#include "Lumaweave/ControlPanelWindowController.h"
#include "Lumaweave/FolderChooser.h"
#include "Lumaweave/LumaweaveAppImpl.h"
#include "Lumaweave/LumaweaveOpenGLView.h"
#include "Lumaweave/NotificationCenter.h"
#include "Lumaweave/PreferencesController.h"
#include "Lumaweave/SoftwareUpdater.h"
#include "Lumaweave/StatusItem.h"
#include "Lumaweave/UserDefaultsManager.h"
#include "foundation/Console.h"
#include "platform/desktop/OpenDocument.h"
#include "platform/x11gl/DisplaySleepBlocker.h"

namespace {
enum MenuCommand {
    checkForUpdatesCommand = 1,
    openPreferencesCommand,
    runSetupCommand,
    openDemoProjectCommand,
    openManualCommand,
    openSupportForumCommand,
    openOutputWindowCommand,
    openControlPanelCommand,
    quitCommand
};

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleMessage;
using kestrava::foundation::ConsoleWarning;
} // namespace

struct LumaweaveDelegate::MenuClick : juce::MouseListener {
    explicit MenuClick(LumaweaveDelegate& d) : delegate(d) {}
    void mouseDown(const juce::MouseEvent& e) override
    {
        if (e.mods.isPopupMenu())
            delegate.showMenu();
    }
    LumaweaveDelegate& delegate;
};

LumaweaveDelegate::LumaweaveDelegate(platform::UserDefaults& defaults, const juce::File& resourcesFolder)
    : mDefaults(defaults), mResources(resourcesFolder), mMenuClick(std::make_unique<MenuClick>(*this))
{
}

LumaweaveDelegate::~LumaweaveDelegate()
{
    // The panel's menu bar refers to this delegate.
    controlPanelWindowController.reset();
    if (mainWindowController != nullptr && mainWindowController->getWindow() != nullptr)
        mainWindowController->getWindow()->getView().removeMouseListener(mMenuClick.get());
}

void LumaweaveDelegate::applicationDidFinishLaunching()
{
    for (const auto& warning : mDefaults.startupWarnings())
        kestrava::foundation::Console::write(
            kestrava::foundation::ConsoleMessage(kestrava::foundation::ConsoleWarning, warning.toStdString()));
    userDefaultsManager = std::make_unique<UserDefaultsManager>(mDefaults, mResources);
    AnalyticsManager::sharedInstance().setup();
    auto& bridge = LumaweaveAppImpl::sharedInstance();
    // Every engine setting reaches the core before the window exists, so the
    // first frame already uses them.
    userDefaultsManager->addObservers(bridge);
    auto& bindings = ApplicationStateBindings::sharedInstance();
    statusItem = std::make_unique<StatusItem>(mDefaults, bindings, mResources);
    mainWindowController =
        std::make_unique<MainWindowController>(mDefaults, bridge, bindings, AnalyticsManager::sharedInstance());
    mainWindowController->onWindowClosed = [this] {
        // The output window was the last one: closing it ends the application.
        if (onQuitRequested)
            onQuitRequested();
    };
    mainWindowController->onKey = [this](const juce::KeyPress& key) { return keyPressed(key); };
    controlPanelWindowController = std::make_unique<ControlPanelWindowController>(mDefaults, bindings, this);
    updater = std::make_unique<SoftwareUpdater>(mDefaults);
    if (mFolderChooser == nullptr) {
        mOwnFolderChooser = std::make_unique<JuceFolderChooser>();
        mFolderChooser = mOwnFolderChooser.get();
    }
    preferencesController = std::make_unique<PreferencesController>(mDefaults, *updater, *mFolderChooser);
    updater->setAutomaticallyChecksForUpdates(mDefaults.boolValue("automaticallyChecksForUpdates"));
    displaySleepBlocker = std::make_unique<platform::DisplaySleepBlocker>();
    if (!displaySleepBlocker->isActive())
        kestrava::foundation::Console::write(kestrava::foundation::ConsoleMessage(
            kestrava::foundation::ConsoleWarning, "The display may go to sleep: it cannot be kept awake here."));
    mainWindowController->showWindow();
    mainWindowController->getWindow()->getView().addMouseListener(mMenuClick.get(), false);
    controlPanelWindowController->setMainWindow(mainWindowController->getWindow());
}

bool LumaweaveDelegate::applicationShouldTerminate()
{
    if (mainWindowController == nullptr || !mainWindowController->isWindowVisible())
        return true;
    return ApplicationStateBindings::sharedInstance().applicationAndWindowShouldClose();
}

void LumaweaveDelegate::applicationWillTerminate()
{
    LumaweaveAppImpl::sharedInstance().quit();
    mDefaults.save();
}

void LumaweaveDelegate::checkForUpdates()
{
    if (updater != nullptr)
        updater->checkForUpdates();
}

void LumaweaveDelegate::openPreferences()
{
    if (preferencesController != nullptr)
        preferencesController->open();
}

void LumaweaveDelegate::openManual()
{
    openDocumentation("manualAddress");
}

void LumaweaveDelegate::openSupportForum()
{
    openDocumentation("supportForumAddress");
}

void LumaweaveDelegate::openDocumentation(const juce::String& settingKey)
{
    const auto address = mDefaults.stringValue(settingKey).trim();
    bool opened = false;
    if (address.startsWithIgnoreCase("http://") || address.startsWithIgnoreCase("https://")) {
        opened = platform::openWebPage(address.toStdString());
    } else if (address.isNotEmpty()) {
        // A page of our own: it must stay inside the resources folder.
        const auto page = mResources.getChildFile(address);
        opened = page.isAChildOf(mResources) && page.existsAsFile() &&
                 platform::openDocument(page.getFullPathName().toStdString());
    }
    if (!opened)
        Console::write(ConsoleMessage(ConsoleWarning, "Could not open \"" + address.substring(0, 200).toStdString() +
                                                          "\" (setting \"" + settingKey.toStdString() + "\")."));
}

void LumaweaveDelegate::openControlPanel()
{
    NotificationCenter::defaultCenter().post(controlWindowShouldBecomeVisible);
}

void LumaweaveDelegate::runSetup()
{
    LumaweaveAppImpl::sharedInstance().openInstaller();
}

void LumaweaveDelegate::openDemoProject()
{
    LumaweaveAppImpl::sharedInstance().openDemoProject();
}

void LumaweaveDelegate::openOutputWindow()
{
    if (mainWindowController != nullptr)
        mainWindowController->showWindow();
}

bool LumaweaveDelegate::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress('q', juce::ModifierKeys::commandModifier, 0)) {
        if (onQuitRequested)
            onQuitRequested();
        return true;
    }
    return false;
}

void LumaweaveDelegate::showMenu()
{
    getMenuForIndex(0, "Lumaweave").showMenuAsync(juce::PopupMenu::Options(), [this](int result) {
        if (result != 0)
            menuItemSelected(result, 0);
    });
}

juce::StringArray LumaweaveDelegate::getMenuBarNames()
{
    return {"Lumaweave"};
}

juce::PopupMenu LumaweaveDelegate::getMenuForIndex(int, const juce::String&)
{
    juce::PopupMenu menu;
    menu.addItem(checkForUpdatesCommand, "Check for Updates...");
    menu.addItem(openPreferencesCommand, "Preferences...");
    menu.addSeparator();
    menu.addItem(runSetupCommand, "Run Setup...");
    menu.addItem(openDemoProjectCommand, "Open Demo Project");
    menu.addSeparator();
    menu.addItem(openOutputWindowCommand, "Output Window");
    menu.addItem(openControlPanelCommand, "Control Panel");
    menu.addSeparator();
    menu.addItem(openManualCommand, "Manual");
    menu.addItem(openSupportForumCommand, "Support Forum");
    menu.addSeparator();
    juce::PopupMenu::Item quit("Quit Lumaweave");
    quit.itemID = quitCommand;
    quit.shortcutKeyDescription = "Ctrl+Q";
    menu.addItem(quit);
    return menu;
}

void LumaweaveDelegate::menuItemSelected(int menuItemID, int)
{
    switch (menuItemID) {
    case checkForUpdatesCommand:
        checkForUpdates();
        break;
    case openPreferencesCommand:
        openPreferences();
        break;
    case openManualCommand:
        openManual();
        break;
    case openSupportForumCommand:
        openSupportForum();
        break;
    case openControlPanelCommand:
        openControlPanel();
        break;
    case runSetupCommand:
        runSetup();
        break;
    case openDemoProjectCommand:
        openDemoProject();
        break;
    case openOutputWindowCommand:
        openOutputWindow();
        break;
    case quitCommand:
        if (onQuitRequested)
            onQuitRequested();
        break;
    default:
        break;
    }
}
