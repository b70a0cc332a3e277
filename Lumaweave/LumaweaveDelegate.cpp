#include "Lumaweave/LumaweaveDelegate.h"

#include "Lumaweave/AnalyticsManager.h"
#include "Lumaweave/ApplicationStateBindings.h"
#include "Lumaweave/LumaweaveAppImpl.h"
#include "Lumaweave/LumaweaveOpenGLView.h"
#include "Lumaweave/UserDefaultsManager.h"
#include "foundation/Console.h"
#include "platform/x11gl/DisplaySleepBlocker.h"

namespace {
enum MenuCommand { runSetupCommand = 1, openDemoProjectCommand, openOutputWindowCommand, quitCommand };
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
    mainWindowController =
        std::make_unique<MainWindowController>(mDefaults, bridge, bindings, AnalyticsManager::sharedInstance());
    mainWindowController->onWindowClosed = [this] {
        // The output window was the last one: closing it ends the application.
        if (onQuitRequested)
            onQuitRequested();
    };
    mainWindowController->onKey = [this](const juce::KeyPress& key) { return keyPressed(key); };
    displaySleepBlocker = std::make_unique<platform::DisplaySleepBlocker>();
    if (!displaySleepBlocker->isActive())
        kestrava::foundation::Console::write(kestrava::foundation::ConsoleMessage(
            kestrava::foundation::ConsoleWarning, "The display may go to sleep: it cannot be kept awake here."));
    mainWindowController->showWindow();
    mainWindowController->getWindow()->getView().addMouseListener(mMenuClick.get(), false);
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
    menu.addItem(runSetupCommand, "Run Setup...");
    menu.addItem(openDemoProjectCommand, "Open Demo Project");
    menu.addSeparator();
    menu.addItem(openOutputWindowCommand, "Output Window");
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
