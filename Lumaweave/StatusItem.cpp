#include "Lumaweave/StatusItem.h"

#include "Lumaweave/ApplicationStateBindings.h"
#include "Lumaweave/NotificationCenter.h"
#include "foundation/Log.h"
#include "platform/x11gl/SystemTray.h"

using kestrava::foundation::diagnostic;

namespace {
// How often a wanted icon looks for a tray host that is not there (yet).
constexpr int trayCheckMilliseconds = 2000;
const juce::Colour trayBackground(0xff202020);
const juce::Colour emblemColour(0xffe8e8e8);
constexpr float dimmedAlpha = 0.35f;
} // namespace

// The tray icon: the emblem tinted like a menu-bar template image, then the
// title when the rate is on; a click asks for the control panel.
class StatusItem::Icon : public juce::SystemTrayIconComponent, private juce::Timer {
public:
    // Square with the emblem only, or wider with the title beside it. Tray
    // hosts read the size an icon asks for when they take it in, so the size
    // is asked for as the icon goes to the tray, and never changed after.
    Icon(const juce::Image& emblem, bool withTitle, std::function<void()> clicked)
        : mEmblem(emblem), mClicked(std::move(clicked)), mWithTitle(withTitle),
          mWantedWidth(withTitle ? iconSize + 2 + titleWidth() : iconSize + 2)
    {
        setComponentID("statusItem");
        setSize(mWantedWidth, iconSize + 2);
        addToDesktop(0);
        // The toolkit maps it on the root before the host takes it in; a
        // window manager would frame it there and never let the host have it.
        platform::keepTrayIconFromWindowManager(xWindow());
        platform::requestTrayIconSize(xWindow(), mWantedWidth, iconSize + 2, true);
        {
            // The toolkit asks to dock and then sets 22 x 22 hints of its
            // own; ours again before the host is served, so a host reading
            // them at docking never sees those.
            const platform::TrayDockingGrab grab;
            setIconImage(emblem, emblem);
            platform::requestTrayIconSize(xWindow(), mWantedWidth, iconSize + 2, false);
        }
        startTimer(sizeCheckMilliseconds);
    }

    void setTitle(const juce::String& title)
    {
        mTitle = title;
        repaint();
    }
    const juce::String& getTitle() const { return mTitle; }

    bool showsTitle() const { return mWithTitle; }

    void setAppearsDisabled(bool disabled)
    {
        mDisabled = disabled;
        repaint();
    }
    bool appearsDisabled() const { return mDisabled; }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(trayBackground);
        const auto alpha = mDisabled ? dimmedAlpha : 1.0f;
        const auto area = juce::Rectangle<float>(1.0f, (getHeight() - iconSize) / 2.0f, iconSize, iconSize);
        g.setColour(emblemColour.withMultipliedAlpha(alpha));
        g.drawImage(mEmblem, area, juce::RectanglePlacement::centred, true);
        if (mWithTitle) {
            g.setFont(font());
            g.drawText(mTitle, iconSize + 2, 0, getWidth() - iconSize - 2, getHeight(),
                       juce::Justification::centredLeft, false);
        }
    }

    // On the press, as a menu-bar item answers.
    void mouseDown(const juce::MouseEvent&) override
    {
        if (mClicked)
            mClicked();
    }

private:
    static juce::Font font() { return juce::Font(13.0f); }
    unsigned long xWindow() const
    {
        return static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(getWindowHandle()));
    }

    // A host may size the icon before JUCE has told it the icon is shown, and
    // then reads the hints again only when they change: ask again, a few
    // times, until it gives the width asked for. Others (trayer) lay the
    // icon out only as it is shown, before they know its size: now and then
    // hide and show it again through XEMBED, which has them measure it anew.
    void timerCallback() override
    {
        if (platform::trayIconWidth(xWindow()) == mWantedWidth || ++mSizeChecks > maximumSizeChecks) {
            stopTimer();
            return;
        }
        platform::requestTrayIconSize(xWindow(), mWantedWidth, iconSize + 2, false);
        if (mSizeChecks % remapEveryChecks == 0)
            platform::remapTrayIcon(xWindow());
    }
    static constexpr int remapEveryChecks = 4;
    static constexpr int sizeCheckMilliseconds = 250;
    static constexpr int maximumSizeChecks = 20;
    int mSizeChecks = 0;
    // Room for the widest rate, so the icon does not change size every update.
    static int titleWidth() { return font().getStringWidth(" 999.9 FPS") + 4; }

    juce::Image mEmblem;
    std::function<void()> mClicked;
    juce::String mTitle;
    const bool mWithTitle;
    const int mWantedWidth;
    bool mDisabled = false;
};

StatusItem::StatusItem(platform::UserDefaults& defaults, ApplicationStateBindings& bindings,
                       const juce::File& resourcesFolder)
    : mDefaults(defaults), mBindings(bindings), mResources(resourcesFolder)
{
    using Delivery = platform::UserDefaults::Delivery;
    mObservers.push_back(mDefaults.addObserver(
        "showStatusIcon", [this](const juce::String&) { setVisible(mDefaults.boolValue("showStatusIcon")); },
        Delivery::atOnceAndOnChange));
    mObservers.push_back(mDefaults.addObserver(
        "showFpsInStatusBar", [this](const juce::String&) { setShowFps(mDefaults.boolValue("showFpsInStatusBar")); },
        Delivery::atOnceAndOnChange));
    mBindingsObserver = mBindings.addObserver([this](const juce::String& property) {
        if (property == "fps") {
            updateFps(mBindings.getFps());
            lastFps = mBindings.getFps();
        } else if (property == "connected") {
            updateConnected(mBindings.getConnected());
            lastConnected = mBindings.getConnected();
        }
    });
}

StatusItem::~StatusItem()
{
    stopTimer();
    for (const auto id : mObservers)
        mDefaults.removeObserver(id);
    mBindings.removeObserver(mBindingsObserver);
}

void StatusItem::setVisible(bool visible)
{
    mWanted = visible;
    if (!visible) {
        stopTimer();
        statusItem.reset();
        return;
    }
    if (statusItem != nullptr)
        return;
    startTimer(trayCheckMilliseconds);
    if (!platform::systemTrayAvailable())
        return;
    if (!mEmblem.isValid())
        mEmblem = juce::ImageFileFormat::loadFrom(mResources.getChildFile("Emblem.png"));
    if (!mEmblem.isValid()) {
        diagnostic() << "Couldn't find Emblem";
        stopTimer();
        return;
    }
    statusItem = makeIcon(showFps);
    updateFps(lastFps);
    updateConnected(lastConnected);
}

std::unique_ptr<StatusItem::Icon> StatusItem::makeIcon(bool withTitle)
{
    return std::make_unique<Icon>(mEmblem.convertedToFormat(juce::Image::ARGB), withTitle,
                                  [this] { requestOpenControlWindow(); });
}

void StatusItem::setShowFps(bool on)
{
    if (statusItem == nullptr)
        return;
    if (statusItem->showsTitle() != on) {
        // A new width means a new icon (see Icon); it keeps what it showed.
        const auto title = statusItem->getTitle();
        const bool disabled = statusItem->appearsDisabled();
        statusItem = makeIcon(on);
        statusItem->setTitle(title);
        statusItem->setAppearsDisabled(disabled);
    }
    showFps = on;
}

void StatusItem::updateFps(float fps)
{
    if (showFps && statusItem != nullptr)
        statusItem->setTitle(juce::String::formatted(" %.01f FPS", fps));
}

void StatusItem::updateConnected(bool connected)
{
    if (statusItem != nullptr)
        statusItem->setAppearsDisabled(!connected);
}

void StatusItem::requestOpenControlWindow()
{
    NotificationCenter::defaultCenter().post(controlWindowShouldBecomeVisible);
}

juce::Component* StatusItem::getIcon() const
{
    return statusItem.get();
}

juce::String StatusItem::getTitle() const
{
    return statusItem != nullptr ? statusItem->getTitle() : juce::String();
}

bool StatusItem::showsTitle() const
{
    return statusItem != nullptr && statusItem->showsTitle();
}

bool StatusItem::appearsDisabled() const
{
    return statusItem != nullptr && statusItem->appearsDisabled();
}

void StatusItem::timerCallback()
{
    const bool trayThere = platform::systemTrayAvailable();
    if (statusItem != nullptr && !trayThere)
        statusItem.reset(); // its host is gone: it would float as a stray window
    else if (statusItem == nullptr && trayThere && mWanted)
        setVisible(true);
}
