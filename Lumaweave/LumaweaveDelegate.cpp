// Sections: start-up and quitting; the application menu's commands (updates,
// preferences, manual and forum, control panel, setup, demo project, output
// window); the keyboard; the menu bar itself.
#include "Lumaweave/LumaweaveDelegate.h"

#include "Lumaweave/AnalyticsManager.h"
#include "Lumaweave/ApplicationLookAndFeel.h"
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
#include "engine/Lumaweave.h"
#include "foundation/Console.h"
#include "platform/desktop/OpenDocument.h"
#include "platform/x11gl/DisplaySleepBlocker.h"
#include "platform/x11gl/StrandedXEvents.h"
#include "platform/x11gl/WindowState.h"

namespace {
// The numbers start at 1 because a popup menu reports 0 when it is dismissed without a choice,
// which showMenu relies on. The order here does not set the order in the menu; getMenuForIndex
// does.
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

// The native window under a component, or 0 while the component has no peer, as before it is put
// on the desktop.
unsigned long nativeWindowOf(const juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr ? static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()))
                           : 0;
}
} // namespace

// Opens the application menu on a popup click in the output view. It holds a plain reference to
// the delegate, so the delegate takes it off the view before it goes.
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
    // Set in the constructor, so an owner can replace it before launch. The message box is
    // asynchronous: the caller goes on before the user has answered.
    showAlert = [](const juce::String& title, const juce::String& message) {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message);
    };
}

LumaweaveDelegate::~LumaweaveDelegate()
{
    // The panel's menu bar and the assistant's close button refer to this delegate.
    controlPanelWindowController.reset();
    // userDefaultsManager is still null when launching never ran. Testing it first keeps
    // sharedInstance from creating the bridge, and with it the core, only for this clean-up.
    if (auto* core = userDefaultsManager != nullptr ? LumaweaveAppImpl::sharedInstance().getApp() : nullptr)
        core->getInstaller().onClosed = nullptr;
    if (mainWindowController != nullptr && mainWindowController->getWindow() != nullptr)
        mainWindowController->getWindow()->getView().removeMouseListener(mMenuClick.get());
    // JUCE does not own the default look and feel, so its built-in one is put back before ours is
    // deleted with the members.
    if (mLookAndFeel != nullptr)
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

// Builds the application's parts in the order they need each other: the look and feel before any
// window, the settings before the output window, the updater and the folder chooser before the
// preferences that take references to them. The windows that can be closed all report to
// windowClosed, so whichever goes last can end the application.
void LumaweaveDelegate::applicationDidFinishLaunching()
{
    mStrandedXEvents = std::make_unique<platform::StrandedXEvents>();
    mLookAndFeel = std::make_unique<ApplicationLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel(mLookAndFeel.get());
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
    mainWindowController->onWindowClosed = [this] { windowClosed(); };
    mainWindowController->onKey = [this](const juce::KeyPress& key) { return keyPressed(key); };
    controlPanelWindowController = std::make_unique<ControlPanelWindowController>(mDefaults, bindings, this);
    controlPanelWindowController->onClosed = [this] { windowClosed(); };
    updater = std::make_unique<SoftwareUpdater>(mDefaults);
    // A chooser supplied before launch is used as it is. mOwnFolderChooser only owns the default
    // one; the rest of the class goes through mFolderChooser.
    if (mFolderChooser == nullptr) {
        mOwnFolderChooser = std::make_unique<JuceFolderChooser>();
        mFolderChooser = mOwnFolderChooser.get();
    }
    preferencesController = std::make_unique<PreferencesController>(mDefaults, *updater, *mFolderChooser);
    preferencesController->onClosed = [this] { windowClosed(); };
    preferencesController->beforeShowing = [this](juce::Component& window) { placeAboveControlPanel(window); };
    if (auto* core = bridge.getApp())
        core->getInstaller().onClosed = [this] { windowClosed(); };
    updater->setAutomaticallyChecksForUpdates(mDefaults.boolValue("automaticallyChecksForUpdates"));
    displaySleepBlocker = std::make_unique<platform::DisplaySleepBlocker>();
    if (!displaySleepBlocker->isActive())
        kestrava::foundation::Console::write(kestrava::foundation::ConsoleMessage(
            kestrava::foundation::ConsoleWarning, "The display may go to sleep: it cannot be kept awake here."));
    mainWindowController->showWindow();
    // Must stay after showWindow, since getWindow can return null until the window is made. The
    // false limits the listener to clicks on the view itself, not on its children.
    mainWindowController->getWindow()->getView().addMouseListener(mMenuClick.get(), false);
    controlPanelWindowController->setMainWindow(mainWindowController->getWindow());
}

// Relies on the closed window being hidden already when its handler runs. With output and panel
// both open, closing the output finds the panel visible and returns; closing the panel then finds
// none and asks to quit. Only a DocumentWindow counts, so an open alert does not keep the
// application running.
void LumaweaveDelegate::windowClosed()
{
    // Closing the last open window ends the application; "Output Window" in
    // the menu of a window still open brings the output back.
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::DocumentWindow*>(juce::TopLevelWindow::getTopLevelWindow(i));
            window != nullptr && window->isVisible())
            return;
    if (onQuitRequested)
        onQuitRequested();
}

// A missing or hidden output window ends the application without a question; otherwise the
// bindings decide.
bool LumaweaveDelegate::applicationShouldTerminate()
{
    if (mainWindowController == nullptr || !mainWindowController->isWindowVisible())
        return true;
    return ApplicationStateBindings::sharedInstance().applicationAndWindowShouldClose();
}

void LumaweaveDelegate::applicationWillTerminate()
{
    // The settings are saved after the core has gone, so that a value changed while it shuts down
    // is still written.
    LumaweaveAppImpl::sharedInstance().quit();
    mDefaults.save();
}

// The updater and the window controllers exist only after applicationDidFinishLaunching. This and
// the other commands that test for null do nothing before then.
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

void LumaweaveDelegate::placeAboveControlPanel(juce::Component& window)
{
    // The panel keeps above the other windows while the application is
    // active: a window opened beside it is its dialog, which the window
    // manager keeps above it.
    const bool panelShown = controlPanelWindowController != nullptr && controlPanelWindowController->isWindowVisible();
    // While the panel is hidden the second argument is 0, so the window is not tied to one that is
    // off the screen.
    platform::WindowState::setTransientFor(nativeWindowOf(window),
                                           panelShown ? nativeWindowOf(controlPanelWindowController->getWindow()) : 0);
}

void LumaweaveDelegate::openManual()
{
    openDocumentation("manualAddress", "Manual");
}

void LumaweaveDelegate::openSupportForum()
{
    openDocumentation("supportForumAddress", "Support Forum");
}

// Opens the address held in a setting: an http or https address in the browser, anything else as a
// file below the resources folder. With "help/index.html" that file is opened if it exists, while
// "../notes.txt" resolves to a path outside the folder and is refused. An empty setting starts
// nothing and is reported as a failure.
void LumaweaveDelegate::openDocumentation(const juce::String& settingKey, const juce::String& title)
{
    const auto address = mDefaults.stringValue(settingKey).trim();
    // Shortened to 200 characters for the messages only; the full address is what gets opened.
    const auto shown = address.substring(0, 200);
    // The opener ends later, on a thread of its own; a failure there (no web
    // browser) is told as one here is, while this delegate still exists.
    std::weak_ptr<int> alive = mAlive;
    // May run on the opener's thread, so it works on its own copies and leaves the report to the
    // message thread.
    const auto finished = [this, alive, title, shown](bool opened) {
        if (!opened)
            juce::MessageManager::callAsync([this, alive, title, shown] {
                // Checked on the message thread, where the delegate is also destroyed, so it
                // cannot go between this test and the call.
                if (alive.lock() != nullptr)
                    documentationFailed(title, "No application could open \"" + shown + "\".");
            });
    };
    bool started = false;
    if (address.startsWithIgnoreCase("http://") || address.startsWithIgnoreCase("https://")) {
        started = platform::openWebPage(address.toStdString(), finished);
    } else if (address.isNotEmpty()) {
        // A page of our own: it must stay inside the resources folder.
        const auto page = mResources.getChildFile(address);
        started = page.isAChildOf(mResources) && page.existsAsFile() &&
                  platform::openDocument(page.getFullPathName().toStdString(), finished);
    }
    if (!started)
        documentationFailed(title, "Could not open \"" + shown + "\" (setting \"" + settingKey + "\").");
}

void LumaweaveDelegate::documentationFailed(const juce::String& title, const juce::String& reason)
{
    // The console line is written first and does not depend on showAlert, which may be empty.
    Console::write(ConsoleMessage(ConsoleWarning, ("The " + title + " did not open. " + reason).toStdString()));
    if (showAlert)
        showAlert("Could not open the " + title,
                  reason + "\n\nOpen the address in a web browser of your own; the console shows it.");
}

// Posts the notification instead of calling the controller, so the menu takes the same path as
// other requests and a panel already shown stays where it is.
void LumaweaveDelegate::openControlPanel()
{
    NotificationCenter::defaultCenter().post(controlWindowShouldBecomeVisible);
}

void LumaweaveDelegate::runSetup()
{
    auto& bridge = LumaweaveAppImpl::sharedInstance();
    // The relation to the panel is set while the assistant is still hidden, before openInstaller
    // shows it; one already on screen keeps the relation it has.
    if (auto* core = bridge.getApp(); core != nullptr && !core->getInstaller().isVisible())
        placeAboveControlPanel(core->getInstaller());
    bridge.openInstaller();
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

// The text character 0 matches any character, and JUCE compares letter codes without regard to
// case, so 'Q' matches too. The modifiers must be equal: Ctrl+Shift+Q is not this shortcut. The
// key counts as used even when no quit handler is set.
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
    // Returns before the user has chosen. The choice arrives later in the callback and goes
    // through the same handler as one from the menu bar.
    getMenuForIndex(0, "Lumaweave").showMenuAsync(juce::PopupMenu::Options(), [this](int result) {
        if (result != 0)
            menuItemSelected(result, 0);
    });
}

juce::StringArray LumaweaveDelegate::getMenuBarNames()
{
    // There is a single menu, which is why getMenuForIndex and menuItemSelected ignore the index.
    return {"Lumaweave"};
}

// Built afresh on every call, for both the menu bar and the popup. A new item needs an ID in
// MenuCommand and a case in menuItemSelected; without the case, choosing it does nothing.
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
    // Made as an Item to carry the shortcut text. That text is only shown; the key itself is
    // handled in keyPressed, so the two must change together.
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
        // The same request that Ctrl+Q and the closing of the last window make, so a quit takes
        // one path wherever it starts.
        if (onQuitRequested)
            onQuitRequested();
        break;
    default:
        break;
    }
}
