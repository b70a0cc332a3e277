// The windows beside the output window, driven as a user drives them (real
// clicks and key presses under Xvfb) in the whole shell: the control panel,
// its console, the preferences, the status item in a tray host and the
// application menu's commands. Each case runs in a process of its own.
#include "Lumaweave/ControlPanelWindowController.h"
#include "Lumaweave/FolderChooser.h"
#include "Lumaweave/PreferencesController.h"
#include "Lumaweave/SoftwareUpdater.h"
#include "Lumaweave/StatusItem.h"
#include "foundation/GlobalSettings.h"
#include "media/MediaFileSearch.h"
#include "platform/defaults/PropertyList.h"
#include "platform/x11gl/SystemTray.h"
#include "tests/Lumaweave/ShellFixture.h"
#include "tests/support/TestTrayHost.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using app_test::pump;
using kestrava::foundation::Console;
using kestrava::foundation::ConsoleMessage;
using testing_support::Rgb8;
using testing_support::XwdScreenshot;

Rgb8 rgb(juce::Colour c)
{
    return {c.getRed(), c.getGreen(), c.getBlue()};
}

// The brightest pixel of a screen area, by its largest channel.
int brightest(const XwdScreenshot& shot, juce::Rectangle<int> area)
{
    int best = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x) {
            const auto p = shot.pixel(x, y);
            best = std::max({best, p.r, p.g, p.b});
        }
    return best;
}

struct ScriptedFolderChooser : FolderChooserSeam {
    std::optional<juce::File> answer;
    int asked = 0;
    void chooseFolder(const juce::String&, std::function<void(std::optional<juce::File>)> done) override
    {
        ++asked;
        done(answer);
    }
};

class AppWindowsTest : public app_test::ShellFixture {
protected:
    void beforeLaunch() override { delegate->setFolderChooser(&chooser); }

    ControlPanelWindowController& panel() { return *delegate->getControlPanel(); }
    ControlPanelViewController& sections() { return panel().viewController(); }

    // Runs the menu item of that title as the application menu does.
    void chooseMenuItem(const juce::String& title)
    {
        const auto menu = delegate->getMenuForIndex(0, "Lumaweave");
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().text == title) {
                delegate->menuItemSelected(it.getItem().itemID, 0);
                pump(200);
                return;
            }
        ADD_FAILURE() << "no menu item " << title;
    }

    void writeAndWait(int level, const std::string& text)
    {
        Console::write(ConsoleMessage(level, text));
        ASSERT_TRUE(pumpUntil([&] { return console.contains(juce::String(text)); })) << text;
        pump(100);
    }

    // Opens a section by its header when it is closed, and waits for the animation.
    void openSection(StackItemContainer& section)
    {
        if (!section.isShown())
            section.showHidePressed();
        pump(400);
    }

    ScriptedFolderChooser chooser;
};

TEST_F(AppWindowsTest, TheControlPanelOpensFromTheMenuAndOnErrorsAtThePointer)
{
    start();
    EXPECT_FALSE(panel().isWindowVisible());

    x11_test::movePointer(300, 200);
    pump(100);
    chooseMenuItem("Control Panel");
    ASSERT_TRUE(panel().isWindowVisible());
    EXPECT_EQ(panel().getWindow().getScreenPosition(), juce::Point<int>(300, 200));
    // Near the screen's corner it is pushed back onto the screen (1280 x 1024).
    panel().getWindow().setVisible(false);
    x11_test::movePointer(1270, 1000);
    pump(100);
    chooseMenuItem("Control Panel");
    const auto corner = panel().getWindow().getScreenBounds();
    EXPECT_EQ(corner.getRight(), 1280);
    EXPECT_EQ(corner.getBottom(), 1024);

    // Hidden, an error brings it back; shown, another error leaves it where it is.
    panel().getWindow().closeButtonPressed();
    EXPECT_FALSE(panel().isWindowVisible());
    x11_test::movePointer(100, 120);
    writeAndWait(kestrava::foundation::ConsoleWarning, "only a warning");
    EXPECT_FALSE(panel().isWindowVisible());
    writeAndWait(kestrava::foundation::ConsoleError, "something failed");
    ASSERT_TRUE(panel().isWindowVisible());
    const auto shownAt = panel().getWindow().getScreenPosition();
    EXPECT_EQ(shownAt, juce::Point<int>(100, 120));
    x11_test::movePointer(600, 600);
    writeAndWait(kestrava::foundation::ConsoleError, "something else failed");
    EXPECT_EQ(panel().getWindow().getScreenPosition(), shownAt);

    // What the screen shows: the four section headers, and the error row tinted red.
    auto& table = sections().consoleItem.getTableView();
    const int errorRow = table.getModel()->getNumRows() - 1;
    const auto rowArea = table.getRowPosition(errorRow, false) + table.getScreenPosition();
    std::vector<std::pair<juce::Point<int>, Rgb8>> expected;
    for (StackItemContainer* s : std::initializer_list<StackItemContainer*>{
             &sections().settingsItem, &sections().renderingItem, &sections().frameRateItem, &sections().consoleItem})
        expected.push_back({s->getScreenPosition() + juce::Point<int>(s->getWidth() - 3, 2), Rgb8{0x2b, 0x2b, 0x2b}});
    expected.push_back({rowArea.getTopRight() + juce::Point<int>(-8, 3),
                         rgb(ConsoleViewController::colorForConsoleMessageLevel(2))});
    std::vector<testing_support::ScreenPoint> points;
    for (const auto& [p, c] : expected)
        points.push_back({p.x, p.y, c});
    EXPECT_EQ(testing_support::waitForScreen(points, 10, 30, [] { pump(100); }), "");
}

TEST_F(AppWindowsTest, ItsFieldsMoveAndResizeTheOutputWindowAndSetTheRenderSize)
{
    start();
    ASSERT_TRUE(peer.handshake(false));
    chooseMenuItem("Control Panel");
    auto& settings = sections().settingsItem;
    openSection(settings);
    // The fields show the window as it is, also after it moved by itself.
    window().setBounds(50, 60, 640, 400);
    pump(100);
    EXPECT_EQ(settings.xPosition.getText(), "50");
    EXPECT_EQ(settings.windowHeight.getText(), "400");

    typeInto(settings.xPosition, "200");
    typeInto(settings.windowWidth, "500");
    EXPECT_EQ(window().getScreenBounds(), juce::Rectangle<int>(200, 60, 500, 400));
    EXPECT_EQ(settings.summary.getText(), "500 x 400");

    // Typed text that means nothing is refused or clamped; the window stays on the screen.
    struct Case {
        NumberField& field;
        const char* typed;
        juce::Rectangle<int> window;
    };
    const Case cases[] = {
        {settings.windowWidth, "", {200, 60, 500, 400}},
        {settings.windowWidth, "-640", {200, 60, 500, 400}},
        {settings.windowWidth, "0", {200, 60, 500, 400}},
        {settings.windowHeight, "12a", {200, 60, 500, 32}}, // the letter beeps, "12" stays; clamped to 32
        {settings.windowHeight, "99999999999999999999", {200, 60, 500, 1024}}, // no taller than the screen
        {settings.xPosition, "-30000", {0, 0, 500, 1024}},
        {settings.yPosition, "5000", {0, 0, 500, 1024}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        typeInto(c.field, c.typed);
        const auto expectedWindow = c.window;
        pumpUntil([&] { return window().getScreenBounds() == expectedWindow; }, 2.0);
        EXPECT_EQ(window().getScreenBounds(), expectedWindow);
        EXPECT_EQ(c.field.getText(), juce::String(&c.field == &settings.windowWidth    ? expectedWindow.getWidth()
                                                  : &c.field == &settings.windowHeight ? expectedWindow.getHeight()
                                                  : &c.field == &settings.xPosition    ? expectedWindow.getX()
                                                                                       : expectedWindow.getY()));
    }
    typeInto(settings.windowHeight, "300");
    pumpUntil([&] { return window().getHeight() == 300; }, 2.0);
    ASSERT_EQ(window().getScreenBounds(), juce::Rectangle<int>(0, 0, 500, 300));

    // The render size: off "Same as Window", then 2:1 fitted into the window
    // with bars above and below, on the core and on the screen.
    auto& rendering = sections().renderingItem;
    openSection(rendering);
    EXPECT_EQ(rendering.summary.getText(), "Same as Window");
    EXPECT_FALSE(rendering.drawWidth.isEnabled());
    EXPECT_TRUE(clickUntil(rendering.sameAsWindow, [] { return !defaults().boolValue("sameAsWindow"); }));
    EXPECT_TRUE(core().useCustomRenderSize);
    ASSERT_TRUE(rendering.drawWidth.isEnabled());
    typeInto(rendering.drawWidth, "400");
    typeInto(rendering.drawHeight, "200");
    EXPECT_EQ(core().drawWidth, 400);
    EXPECT_EQ(core().drawHeight, 200);
    EXPECT_EQ(rendering.summary.getText(), "400 x 200");
    // 500 x 300 showing 2:1: 250 high, bars of 25 above and below.
    EXPECT_EQ(waitForScreen({{inView(250, 10), black}, {inView(250, 150), orange}, {inView(250, 290), black}}), "");

    typeInto(rendering.drawWidth, "0");
    EXPECT_EQ(rendering.drawWidth.getText(), "400");
    typeInto(rendering.drawWidth, "100000");
    EXPECT_EQ(rendering.drawWidth.getText(), "8192");
    EXPECT_EQ(core().drawWidth, 8192);
    EXPECT_EQ(rendering.summary.getText(), "8192 x 200");
}

TEST_F(AppWindowsTest, SectionsStayAsTheUserLeftThemAcrossARestart)
{
    start();
    chooseMenuItem("Control Panel");
    auto& view = sections();
    // The registered defaults: the output window open, render and statistics closed.
    EXPECT_TRUE(view.settingsItem.isShown());
    EXPECT_FALSE(view.renderingItem.isShown());
    EXPECT_FALSE(view.frameRateItem.isShown());
    EXPECT_TRUE(view.consoleItem.isShown());
    EXPECT_EQ(view.renderingItem.summary.getAlpha(), 1.0f);

    // A click on a header toggles its section; the console closes by its button only.
    // (Each waits for the sections below to move into place.)
    EXPECT_TRUE(clickUntil(*find(view.settingsItem, "header"), [&] { return !view.settingsItem.isShown(); }));
    pump(400);
    EXPECT_TRUE(clickUntil(view.frameRateItem.getShowHideButton(), [&] { return view.frameRateItem.isShown(); }));
    pump(400);
    EXPECT_TRUE(clickUntil(view.consoleItem.getShowHideButton(), [&] { return !view.consoleItem.isShown(); }));
    pump(400);
    EXPECT_FALSE(view.settingsItem.isShown());
    EXPECT_EQ(view.settingsItem.getHeight(), StackItemContainer::headerHeight);
    EXPECT_TRUE(view.frameRateItem.isShown());
    EXPECT_GT(view.frameRateItem.getHeight(), StackItemContainer::headerHeight + 50);
    EXPECT_FALSE(view.consoleItem.isShown());
    EXPECT_FALSE(defaults().boolValue("outputWindowSettingsOpen"));
    EXPECT_TRUE(defaults().boolValue("performanceSettingsOpen"));
    EXPECT_FALSE(defaults().boolValue("consoleOpen"));
    // The window follows its sections.
    EXPECT_EQ(panel().getWindow().getContentComponent()->getHeight(), view.getWantedHeight());

    // A restart: the settings read back from their file, a new panel built from them.
    defaults().save();
    platform::UserDefaults reread(platform::UserDefaults::standardFile(), 0);
    reread.registerDefaults(platform::PropertyList::read(juce::File(LUMAWEAVE_RESOURCES_SOURCE)
                                                             .getChildFile("DefaultPreferences.plist"))
                                .values);
    delegate->getControlPanel()->getWindow().setVisible(false);
    ControlPanelWindowController restarted(reread, ApplicationStateBindings::sharedInstance(), nullptr);
    auto& again = restarted.viewController();
    EXPECT_FALSE(again.settingsItem.isShown());
    EXPECT_FALSE(again.renderingItem.isShown());
    EXPECT_TRUE(again.frameRateItem.isShown());
    EXPECT_TRUE(again.consoleItem.isShown()); // always opens
    EXPECT_TRUE(reread.boolValue("consoleOpen"));
    EXPECT_EQ(again.settingsItem.summary.getAlpha(), 1.0f);
    EXPECT_EQ(again.frameRateItem.summary.getAlpha(), 0.0f);

    // On the screen: closed sections are header strips; the open statistics
    // section shows its content below its header.
    x11_test::movePointer(200, 100);
    restarted.showWindow();
    pump(300);
    const auto statsTop = again.frameRateItem.getScreenPosition();
    const auto renderTop = again.renderingItem.getScreenPosition();
    EXPECT_EQ(renderTop.y - again.settingsItem.getScreenPosition().y, StackItemContainer::headerHeight + 1);
    EXPECT_EQ(waitForScreen({{renderTop + juce::Point<int>(again.getWidth() - 3, 3), Rgb8{0x2b, 0x2b, 0x2b}},
                             {statsTop + juce::Point<int>(again.getWidth() - 3, 3), Rgb8{0x2b, 0x2b, 0x2b}},
                             {statsTop + juce::Point<int>(again.getWidth() - 3, StackItemContainer::headerHeight + 4),
                              Rgb8{0x1e, 0x1e, 0x1e}}}),
              "");
}

TEST_F(AppWindowsTest, TheConsoleListsMessagesWithTheirLevelsCopiesAndClears)
{
    start();
    chooseMenuItem("Control Panel");
    auto& consoleView = sections().consoleItem;
    // Messages of the launch were delivered after the panel was built: they are listed.
    ASSERT_TRUE(pumpUntil([&] { return console.contains("Lumaweave started."); }));
    pump(100);
    const auto launched = consoleView.messages().size();
    EXPECT_GT(launched, 0u);

    writeAndWait(kestrava::foundation::ConsoleInfo, "an information");
    writeAndWait(kestrava::foundation::ConsoleWarning, "a warning");
    writeAndWait(kestrava::foundation::ConsoleError, "an error");
    // Bytes that are not UTF-8 (a name from the network) are shown, not trusted.
    writeAndWait(kestrava::foundation::ConsoleInfo, std::string("odd name \xff\xfe end"));
    const auto& rows = consoleView.messages();
    ASSERT_EQ(rows.size(), launched + 4);
    EXPECT_EQ(rows[launched + 1].level, kestrava::foundation::ConsoleWarning);
    EXPECT_EQ(rows[launched + 2].level, kestrava::foundation::ConsoleError);
    EXPECT_EQ(ConsoleViewController::rowText(rows[launched + 2]), juce::String(rows[launched + 2].time) + " - an error");

    // Each row tinted by its level. The launch may have listed more rows than
    // the panel shows: the new ones are scrolled into view first.
    auto& table = consoleView.getTableView();
    table.scrollToEnsureRowIsOnscreen(static_cast<int>(launched + 3));
    pump(100);
    const auto rowPoint = [&](size_t row) {
        return table.getRowPosition(static_cast<int>(row), false).getTopRight() + table.getScreenPosition() +
               juce::Point<int>(-8, 3);
    };
    EXPECT_EQ(waitForScreen({{rowPoint(launched), rgb(ConsoleViewController::colorForConsoleMessageLevel(0))},
                             {rowPoint(launched + 1), rgb(ConsoleViewController::colorForConsoleMessageLevel(1))},
                             {rowPoint(launched + 2), rgb(ConsoleViewController::colorForConsoleMessageLevel(2))}},
                            10),
              "");

    // Copy with nothing selected leaves the clipboard alone.
    juce::SystemClipboard::copyTextToClipboard("before");
    const auto copyKey = [] { return x11_test::typeKey("c", true); };
    clickOn(table);
    ASSERT_TRUE(pumpUntil([&] { return table.hasKeyboardFocus(true); }));
    table.deselectAllRows();
    copyKey();
    pump(100);
    EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard(), "before");
    // Rows picked out of order are copied in row order.
    const auto rowCentre = [&](size_t row) {
        return table.getRowPosition(static_cast<int>(row), false).getCentre() + table.getScreenPosition();
    };
    x11_test::click(rowCentre(launched + 2).x, rowCentre(launched + 2).y);
    ASSERT_TRUE(pumpUntil([&] { return table.isRowSelected(static_cast<int>(launched + 2)); }));
    pump(100); // past the button's release
    table.flipRowSelection(static_cast<int>(launched));
    const auto copied =
        ConsoleViewController::rowText(rows[launched]) + "\n" + ConsoleViewController::rowText(rows[launched + 2]);
    EXPECT_TRUE(copyKey());
    pumpUntil([&] { return juce::SystemClipboard::getTextFromClipboard() == copied; });
    EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard(), copied);
    // A click below the last row deselects them all.
    const auto below = table.getScreenBounds().getBottomLeft() + juce::Point<int>(40, -4);
    ASSERT_LT(table.getRowContainingPosition(40, table.getHeight() - 4), 0);
    x11_test::click(below.x, below.y);
    EXPECT_TRUE(pumpUntil([&] { return table.getNumSelectedRows() == 0; }));

    // Clear empties the list, and an error listed a moment ago is listed again at once.
    EXPECT_TRUE(clickUntil(consoleView.getClearButton(), [&] { return consoleView.messages().empty(); }));
    EXPECT_EQ(table.getModel()->getNumRows(), 0);
    console.clear();
    writeAndWait(kestrava::foundation::ConsoleError, "an error");
    ASSERT_EQ(consoleView.messages().size(), 1u);

    // A flood between frames: the first messages wait for the list, the rest
    // are counted in one line; the list keeps the newest, and the frames go on.
    const size_t flood = 30000;
    for (size_t i = 0; i < flood; ++i)
        Console::write(ConsoleMessage(kestrava::foundation::ConsoleInfo, "flood " + std::to_string(i)));
    const std::string dropped = std::to_string(flood - Console::mostPending)
                                + " console messages dropped: written faster than the console could show them";
    ASSERT_TRUE(pumpUntil([&] { return console.contains(juce::String(dropped)); }, 30.0));
    pump(200);
    const auto& listed = consoleView.messages();
    ASSERT_EQ(listed.size(), ConsoleViewController::maximumMessages);
    EXPECT_EQ(listed.back().text, dropped);
    EXPECT_EQ(listed[listed.size() - 2].text, "flood " + std::to_string(Console::mostPending - 1));
    EXPECT_EQ(table.getModel()->getNumRows(), static_cast<int>(ConsoleViewController::maximumMessages));
    ApplicationStateBindings::sharedInstance().setFps(0.0f);
    EXPECT_TRUE(pumpUntil([] { return ApplicationStateBindings::sharedInstance().getFps() > 0.0f; }));
}

TEST_F(AppWindowsTest, PreferencesChangeTheStoredSettingsAndTheRunningCore)
{
    start();
    ASSERT_TRUE(peer.waitForRegister().has_value());
    chooseMenuItem("Preferences...");
    auto& prefs = *delegate->getPreferencesController();
    ASSERT_NE(prefs.getWindow(), nullptr);
    ASSERT_TRUE(prefs.getWindow()->isVisible());
    auto& tabs = *prefs.getTabs();
    EXPECT_EQ(tabs.getTabNames(), juce::StringArray({"General", "IO"}));
    auto& general = *prefs.generalPane();

    // The update controls: "Check Now" says how updates come and records the check.
    juce::StringArray told;
    delegate->getUpdater()->showMessage = [&](const juce::String&, const juce::String& message) { told.add(message); };
    EXPECT_EQ(general.lastCheckedField.getText(), "Last Checked Never");
    clickUntil(*find(general, "checkNow"), [&] { return told.size() == 1; });
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains("package manager"));
    EXPECT_TRUE(general.lastCheckedField.getText().startsWith("Last Checked "));
    EXPECT_FALSE(general.lastCheckedField.getText().endsWith("Never"));

    // Bound controls change the setting and what follows it.
    auto& framerate = *find(general, "framerate");
    typeInto(framerate, "30");
    EXPECT_EQ(view().getFramerate(), 30);
    typeInto(framerate, "0");
    EXPECT_EQ(view().getFramerate(), 30);
    EXPECT_EQ(dynamic_cast<juce::TextEditor&>(framerate).getText(), "30");
    EXPECT_TRUE(clickUntil(*find(general, "showFpsInStatusBar"), [] { return defaults().boolValue("showFpsInStatusBar"); }));
    auto& blend = *app_test::ShellFixture::find<juce::ComboBox>(general, "defaultBlendMode");
    blend.setSelectedId(20); // "Screen", as if picked from the list
    pump(50);
    EXPECT_EQ(defaultBlendMode, 19);
    EXPECT_EQ(defaults().integerValue("defaultBlendMode"), 19);

    // Screenshot of the General pane: its background around the controls.
    const auto paneAt = general.getScreenPosition();
    EXPECT_EQ(waitForScreen({{paneAt + juce::Point<int>(4, 4), Rgb8{0x1e, 0x1e, 0x1e}},
                             {paneAt + juce::Point<int>(general.getWidth() - 4, general.getHeight() - 4),
                              Rgb8{0x1e, 0x1e, 0x1e}}}),
              "");

    // The IO pane: the address is editable only with networking on, and
    // re-points the link to Live at once.
    tabs.setCurrentTabIndex(1);
    pump(100);
    auto& io = *prefs.networkingPane();
    EXPECT_FALSE(io.networkedAddress.isEnabled());
    const auto shutdowns = peer.count("/kestrava/shutdown");
    EXPECT_TRUE(clickUntil(io.enableNetworkingCheckbox, [] { return defaults().boolValue("networkingEnabled"); }));
    EXPECT_TRUE(io.networkedAddress.isEnabled());
    // Networking on with no address yet: the link leaves this machine's surface.
    EXPECT_TRUE(pumpUntil([&] { return peer.count("/kestrava/shutdown") > shutdowns; }));
    typeInto(io.networkedAddress, "127.0.0.2");
    EXPECT_EQ(defaults().stringValue("networkAddress"), "127.0.0.2");
    pump(300);
    peer.peer().clear();
    pump(1500);
    EXPECT_EQ(peer.count("/kestrava/register"), 0u); // it speaks to 127.0.0.2 now
    EXPECT_TRUE(clickUntil(io.enableNetworkingCheckbox, [&] { return !io.networkedAddress.isEnabled(); }));
    EXPECT_TRUE(peer.waitForRegister(5.0).has_value());

    // The media search folder: cancelling keeps it, a chosen folder is used
    // by the next search for a missing clip.
    const auto media = home.getChildFile("Movies");
    media.getChildFile("shows").createDirectory();
    media.getChildFile("shows").getChildFile("intro.mov").create();
    EXPECT_TRUE(clickUntil(io.browseButton, [&] { return chooser.asked == 1; }));
    EXPECT_EQ(defaults().stringValue("assetsSearchPath"), "");
    chooser.answer = media;
    EXPECT_TRUE(clickUntil(io.browseButton, [&] { return chooser.asked == 2; }));
    EXPECT_EQ(defaults().stringValue("assetsSearchPath"), media.getFullPathName());
    EXPECT_EQ(io.assetsSearchPathField.getText(), media.getFullPathName());
    EXPECT_EQ(assetsSearchPath, media.getFullPathName().toStdString());
    EXPECT_EQ(findContent("/Users/someone/Movies/intro.mov"),
              media.getChildFile("shows").getChildFile("intro.mov").getFullPathName().toStdString());

    // Screenshot of the IO pane.
    const auto ioAt = io.getScreenPosition();
    EXPECT_EQ(waitForScreen({{ioAt + juce::Point<int>(4, 4), Rgb8{0x1e, 0x1e, 0x1e}}}), "");
}

TEST_F(AppWindowsTest, TheMenuChecksForUpdatesAndOpensTheDocumentation)
{
    // A stand-in for the desktop's opener records what it is asked to open.
    const auto bin = home.getChildFile("bin");
    bin.createDirectory();
    const auto opened = home.getChildFile("opened");
    // It fails as xdg-open does on a desktop without a web browser for an
    // address naming "nobrowser".
    bin.getChildFile("xdg-open").replaceWithText("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.getFullPathName() +
                                                 "'\ncase \"$1\" in *nobrowser*) exit 3;; esac\n",
                                                 false, false, "\n");
    bin.getChildFile("xdg-open").setExecutePermission(true);
    setenv("PATH", (bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable("PATH", "")).toRawUTF8(),
           1);
    start();
    juce::StringArray alerts;
    delegate->showAlert = [&](const juce::String& title, const juce::String&) { alerts.add(title); };
    juce::StringArray told;
    delegate->getUpdater()->showMessage = [&](const juce::String&, const juce::String& message) { told.add(message); };
    chooseMenuItem("Check for Updates...");
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains("package manager"));

    const auto docs = juce::File(LUMAWEAVE_RESOURCES_SOURCE).getChildFile("Documentation");
    chooseMenuItem("Manual");
    chooseMenuItem("Support Forum");
    defaults().set("manualAddress", "https://docs.example.org/lumaweave/manual");
    chooseMenuItem("Manual");
    const auto lines = [&] { return juce::StringArray::fromLines(opened.loadFileAsString().trimEnd()); };
    ASSERT_TRUE(pumpUntil([&] { return lines().size() == 3; }));
    juce::StringArray expected;
    expected.add(docs.getChildFile("Manual.html").getFullPathName());
    expected.add(docs.getChildFile("Support.html").getFullPathName());
    expected.add("https://docs.example.org/lumaweave/manual");
    EXPECT_EQ(lines(), expected);

    EXPECT_TRUE(alerts.isEmpty());

    // Addresses that are not web pages nor pages of our own are refused, with
    // a word on the console and an alert.
    for (const char* address : {"../../../../etc/passwd", "javascript:alert(1)", "file:///etc/passwd", ""}) {
        console.clear();
        alerts.clear();
        defaults().set("manualAddress", address);
        chooseMenuItem("Manual");
        EXPECT_TRUE(pumpUntil([&] { return console.joinIntoString("\n").contains("Could not open"); })) << address;
        EXPECT_EQ(alerts, juce::StringArray("Could not open the Manual")) << address;
    }
    pump(300);
    EXPECT_EQ(lines().size(), 3);

    // No web browser: the opener starts but fails; the user is told all the same.
    console.clear();
    alerts.clear();
    defaults().set("supportForumAddress", "https://nobrowser.example.org/forum");
    chooseMenuItem("Support Forum");
    ASSERT_TRUE(pumpUntil([&] { return alerts.size() == 1; })) << console.joinIntoString("\n");
    EXPECT_EQ(alerts[0], "Could not open the Support Forum");
    EXPECT_TRUE(pumpUntil([&] {
        return console.joinIntoString("\n").contains("No application could open \"https://nobrowser.example.org/forum\"");
    }));
}

// Under a window manager (openbox), as on every desktop: it takes windows
// mapped on the root for its own, an icon's too while no host has it yet.
class StatusItemTest : public AppWindowsTest {
protected:
    void SetUp() override
    {
        AppWindowsTest::SetUp();
        ASSERT_TRUE(windowManager.start("openbox --sm-disable", 0));
        ASSERT_TRUE(pumpUntil(x11_test::windowManagerRunning)) << "openbox did not start";
    }
    // The desktop's tray: trayer, a real tray host that JUCE's icons dock
    // into (it sizes them by its own rules), or the test's own host, which
    // gives each icon the size it asks for.
    void startTrayer()
    {
        ASSERT_TRUE(trayer.start("trayer --edge top --align left --widthtype request --height 28 --SetDockType true", 0));
        ASSERT_TRUE(pumpUntil(platform::systemTrayAvailable)) << "the tray host did not start";
    }
    void startTestTray()
    {
        ASSERT_TRUE(testTray.start(700, 0));
        ASSERT_TRUE(platform::systemTrayAvailable());
    }
    void TearDown() override
    {
        AppWindowsTest::TearDown();
        trayer.kill();
        testTray.stop();
        windowManager.kill();
    }
    StatusItem& item() { return *delegate->getStatusItem(); }
    unsigned long iconWindow()
    {
        return static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(item().getIcon()->getWindowHandle()));
    }
    // Where the icon really is: JUCE does not follow a window into the tray.
    juce::Rectangle<int> iconArea()
    {
        const auto area = x11_test::windowArea(iconWindow());
        return {area.x, area.y, area.width, area.height};
    }
    // What of it the screen shows: its window cut to the host's windows around it.
    juce::Rectangle<int> shownArea()
    {
        auto area = iconArea();
        for (auto w = x11_test::parentWindow(iconWindow()); w != 0 && w != x11_test::rootWindow();
             w = x11_test::parentWindow(w)) {
            const auto around = x11_test::windowArea(w);
            area = area.getIntersection({around.x, around.y, around.width, around.height});
        }
        return area;
    }
    // In the host's panel and shown there: not on the root, nor framed by the
    // window manager as an application's window.
    bool docked()
    {
        if (item().getIcon() == nullptr)
            return false;
        const auto managed = x11_test::managedWindows();
        return x11_test::parentWindow(iconWindow()) != x11_test::rootWindow() &&
               std::find(managed.begin(), managed.end(), iconWindow()) == managed.end() &&
               x11_test::windowViewable(iconWindow());
    }
    // A click on the icon where it really is opens the control panel. (A click
    // right after the icon went into the tray can be lost on a loaded
    // machine; a user would click again.)
    bool clickOpensThePanel()
    {
        const auto centre = shownArea().getCentre();
        for (int attempt = 0; attempt < 3; ++attempt) {
            x11_test::click(centre.x, centre.y);
            if (pumpUntil([&] { return delegate->getControlPanel()->isWindowVisible(); }, 2.0))
                return true;
        }
        return false;
    }

    juce::ChildProcess windowManager;
    juce::ChildProcess trayer;
    testing_support::TestTrayHost testTray;
};

TEST_F(StatusItemTest, TheIconSitsInTheTrayShowsTheRateAndOpensTheControlPanel)
{
    startTestTray();
    start();
    ASSERT_NE(item().getIcon(), nullptr);
    // Docked: the tray host took the icon's window into its own.
    ASSERT_TRUE(pumpUntil([&] { return docked(); }));
    pump(300);
    // Before Live connects the emblem is dimmed.
    EXPECT_TRUE(item().appearsDisabled());
    auto shot = XwdScreenshot::captureRoot();
    ASSERT_TRUE(shot.has_value());
    ASSERT_TRUE(pumpUntil([&] { return shownArea().getWidth() == StatusItem::iconSize + 2; }))
        << shownArea().toString();
    const auto emblemArea = [&] { return shownArea().withWidth(StatusItem::iconSize + 2); };
    const int dimmed = brightest(*shot, emblemArea());
    EXPECT_GT(dimmed, 0x40);
    EXPECT_LT(dimmed, 0xa0);

    ASSERT_TRUE(peer.handshake(false));
    ASSERT_TRUE(pumpUntil([] { return ApplicationStateBindings::sharedInstance().getConnected(); }));
    EXPECT_FALSE(item().appearsDisabled());
    EXPECT_TRUE(pumpUntil([&] {
        const auto s = XwdScreenshot::captureRoot();
        return s && brightest(*s, emblemArea()) > 0xd0;
    }));

    // The rate beside the emblem, refreshed by the statistics.
    EXPECT_FALSE(item().showsTitle());
    defaults().set("showFpsInStatusBar", true);
    EXPECT_TRUE(item().showsTitle());
    ApplicationStateBindings::sharedInstance().setFps(59.94f);
    EXPECT_EQ(item().getTitle(), " 59.9 FPS");
    // The tray gives the icon the width it asks for (it docks the new icon
    // again, which takes a while on a machine running other tests; until
    // then the icon has its own size on the root window). This host reads the
    // size once, at docking.
    ASSERT_TRUE(pumpUntil([&] { return docked() && shownArea().getWidth() > StatusItem::iconSize + 20; }, 20.0))
        << shownArea().toString();
    EXPECT_TRUE(pumpUntil([&] {
        const auto s = XwdScreenshot::captureRoot();
        const auto text = shownArea().withTrimmedLeft(StatusItem::iconSize + 4);
        return s && brightest(*s, text) > 0xd0;
    }));

    // A click on the icon opens the control panel.
    EXPECT_FALSE(delegate->getControlPanel()->isWindowVisible());
    EXPECT_TRUE(clickOpensThePanel());

    // Off and on again: the rate and the dimming come back as they were.
    defaults().set("showStatusIcon", false);
    EXPECT_EQ(item().getIcon(), nullptr);
    defaults().set("showStatusIcon", true);
    ASSERT_NE(item().getIcon(), nullptr);
    EXPECT_TRUE(item().showsTitle());
    EXPECT_EQ(item().appearsDisabled(), !ApplicationStateBindings::sharedInstance().getConnected());
}

// trayer lays an icon out as it is shown, before it knows the icon's size
// (it showed a 1-pixel icon): whether it starts before the application or a
// second after it, and when it starts again while the application runs, the
// emblem ends at its own width, and a click on it works.
enum class TrayerStarts { beforeTheApplication, aSecondAfterIt };

class TrayerTest : public StatusItemTest, public ::testing::WithParamInterface<TrayerStarts> {};

TEST_P(TrayerTest, ShowsTheIconAtItsWidth)
{
    const auto shownAtItsWidth = [&] { return docked() && shownArea().getWidth() == StatusItem::iconSize + 2; };
    if (GetParam() == TrayerStarts::beforeTheApplication)
        startTrayer();
    start();
    if (GetParam() == TrayerStarts::aSecondAfterIt) {
        pump(1000);
        startTrayer();
    }
    ASSERT_TRUE(pumpUntil(shownAtItsWidth, 15.0)) << shownArea().toString();
    EXPECT_TRUE(clickOpensThePanel());

    delegate->getControlPanel()->getWindow().setVisible(false);
    trayer.kill();
    ASSERT_TRUE(pumpUntil([&] { return item().getIcon() == nullptr; }));
    startTrayer();
    ASSERT_TRUE(pumpUntil(shownAtItsWidth, 15.0)) << shownArea().toString();
    EXPECT_TRUE(clickOpensThePanel());
}

INSTANTIATE_TEST_SUITE_P(WhicheverStartsFirst, TrayerTest,
                         ::testing::Values(TrayerStarts::beforeTheApplication, TrayerStarts::aSecondAfterIt),
                         [](const auto& info) {
                             return info.param == TrayerStarts::beforeTheApplication ? "TrayerFirst"
                                                                                     : "ApplicationFirst";
                         });

TEST_F(StatusItemTest, WithoutATrayHostThereIsNoIconUntilOneStarts)
{
    // Here the host is trayer, a tray host of the desktop.
    // The rate switch is taken only while an icon exists.
    defaults().set("showFpsInStatusBar", true);
    start();
    EXPECT_EQ(item().getIcon(), nullptr);
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        EXPECT_EQ(dynamic_cast<juce::SystemTrayIconComponent*>(juce::Desktop::getInstance().getComponent(i)), nullptr);

    startTrayer();
    ASSERT_TRUE(pumpUntil([&] { return docked(); }));
    EXPECT_FALSE(item().showsTitle());
    trayer.kill();
    EXPECT_TRUE(pumpUntil([&] { return item().getIcon() == nullptr; }));
}

} // namespace
