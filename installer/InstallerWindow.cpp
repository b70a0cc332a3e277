#include "installer/InstallerWindow.h"

#include <stdexcept>

namespace kestrava::foundation {

MainInstallerComponent::MainInstallerComponent() { setSize(InstallerWindow::pageWidth, InstallerWindow::pageHeight); }

void MainInstallerComponent::addPage(std::shared_ptr<InstallerComponent> page)
{
    page->mainComponent = this;
    pages.push_back(std::move(page));
}

void MainInstallerComponent::next()
{
    currentPage = nextNeededPage();
    show();
}

int MainInstallerComponent::nextNeededPage()
{
    for (int index = currentPage < 0 ? 0 : currentPage + 1; index < int(pages.size()); ++index)
        if (pages[size_t(index)]->isNeeded())
            return index;
    return -1;
}

void MainInstallerComponent::show(int index)
{
    currentPage = index;
    show();
}

void MainInstallerComponent::show()
{
    if (currentPage < 0) {
        if (auto* window = getTopLevelComponent())
            window->setVisible(false);
        return;
    }
    while (getNumChildComponents() > 0) {
        auto* child = getChildComponent(0);
        removeChildComponent(child);
        child->setVisible(false);
    }
    auto& page = *pages.at(size_t(currentPage));
    page.setBounds(getBounds());
    addAndMakeVisible(page);
}

void MainInstallerComponent::close()
{
    if (auto* window = getTopLevelComponent())
        window->setVisible(false);
}

InstallerWindow::InstallerWindow()
    : juce::DocumentWindow(title, InstallerLookAndFeel::backgroundColour, juce::DocumentWindow::closeButton, false)
{
    // Styled before it goes on the desktop: on X11 a style change on the
    // desktop makes a new peer and maps it while the window counts as hidden.
    setUsingNativeTitleBar(true);
    setResizable(false, false);
    addToDesktop();
    // Without a display (a run with no X server) there is no screen to centre on.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        centreWithSize(pageWidth, pageHeight);
    else
        setSize(pageWidth, pageHeight);
    setLookAndFeel(&lookAndFeel);

    mainComponent = std::make_unique<MainInstallerComponent>();
    mainComponent->addMouseListener(this, true);
    setContentNonOwned(mainComponent.get(), true);
}

InstallerWindow::~InstallerWindow()
{
    setLookAndFeel(nullptr);
    clearContentComponent();
    if (mainComponent != nullptr)
        mainComponent->removeMouseListener(this);
}

void InstallerWindow::addPage(std::shared_ptr<InstallerComponent> page) { mainComponent->addPage(std::move(page)); }

void InstallerWindow::showPage(int index)
{
    if (index < 0 || size_t(index) >= mainComponent->getPages().size())
        throw std::out_of_range("no installer page " + std::to_string(index));
    mainComponent->show(index);
    // Only once shown: a hidden window on top of the others still took the
    // keyboard focus from the application's other windows under X11.
    setAlwaysOnTop(true);
    setVisible(true);
}

void InstallerWindow::mouseDown(const juce::MouseEvent& event)
{
    dragStartPosition = getScreenPosition();
    pressScreenPosition = event.getScreenPosition();
}

void InstallerWindow::mouseDrag(const juce::MouseEvent& event)
{
    if (dynamic_cast<juce::Button*>(event.eventComponent) != nullptr)
        return;
    setTopLeftPosition(dragStartPosition + (event.getScreenPosition() - pressScreenPosition));
}

void InstallerWindow::resized() { juce::DocumentWindow::resized(); }

void InstallerWindow::closeButtonPressed()
{
    setVisible(false);
    if (onClosed)
        onClosed();
}

void makeTitleBarTransparent(InstallerWindow&) {}

} // namespace kestrava::foundation
