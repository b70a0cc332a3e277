/*
 * Keeps a bounded queue of console messages and shows it as a list whose row numbers are indexes
 * into that queue. addMessage changes the queue at once but only requests a refresh, so until
 * handleAsyncUpdate runs the list can still hold an older row count; droppedSinceRefresh records
 * how far the rows have moved up. Painting, tooltips and copying check their row against the
 * current queue before using it.
 */
#include "Lumaweave/ConsoleViewController.h"

#include "platform/text/Utf8.h"

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleMessage;

namespace {
const juce::Colour textBackground(0xff1e1e1e);

// Texts can carry bytes from the network: what is not UTF-8 is read as Latin-1.
juce::String displayText(const std::string& text)
{
    if (platform::isValidUtf8(text))
        return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
    juce::String latin1;
    // The unsigned type matters: byte 0xE9 must become character 0xE9, while a signed char would
    // give a negative number.
    for (const unsigned char c : text)
        latin1 += juce::String::charToString(static_cast<juce::juce_wchar>(c));
    return latin1;
}
} // namespace

// The list: Ctrl+C copies, and the empty part below the rows moves the panel.
class ConsoleTableView : public juce::ListBox {
public:
    ConsoleTableView(ConsoleViewController& owner, juce::ListBoxModel& model)
        : juce::ListBox("console", &model), mOwner(owner), mWindowDrag(*this)
    {
        setComponentID("tableView");
        setMultipleSelectionEnabled(true);
        setRowHeight(18);
        setColour(juce::ListBox::backgroundColourId, textBackground);
        // Passing true also reports presses on nested components; the rows cover much of the list
        // and would otherwise keep those events to themselves.
        addMouseListener(&mWindowDrag, true);
    }
    ~ConsoleTableView() override { removeMouseListener(&mWindowDrag); }

    bool keyPressed(const juce::KeyPress& key) override
    {
        if (key == juce::KeyPress('c', juce::ModifierKeys::commandModifier, 0)) {
            mOwner.copy();
            return true;
        }
        return juce::ListBox::keyPressed(key);
    }

private:
    // Watches the list and its rows; a press below the last row drags the window.
    struct WindowDrag : juce::MouseListener {
        explicit WindowDrag(juce::ListBox& l) : list(l) {}
        void mouseDown(const juce::MouseEvent& e) override
        {
            // The event may come from a row or the viewport, so its position is first converted to
            // the list's own coordinates.
            const auto inList = e.getEventRelativeTo(&list).getPosition();
            // The width test leaves out the scroll bar, which must keep its own dragging. The row
            // lookup gives -1 where there is no row. The flag is set anew on each press, so a drag
            // that began on a row does not move the window.
            dragging = inList.x < list.getViewport()->getMaximumVisibleWidth() &&
                       list.getRowContainingPosition(inList.x, inList.y) < 0;
            if (auto* window = list.getTopLevelComponent(); dragging && window != nullptr)
                dragger.startDraggingComponent(window, e.getEventRelativeTo(window));
        }
        void mouseDrag(const juce::MouseEvent& e) override
        {
            if (auto* window = list.getTopLevelComponent(); dragging && window != nullptr)
                dragger.dragComponent(window, e.getEventRelativeTo(window), nullptr);
        }
        juce::ListBox& list;
        juce::ComponentDragger dragger;
        bool dragging = false;
    };

    ConsoleViewController& mOwner;
    WindowDrag mWindowDrag;
};

// table is declared before tableView in the class, so the list already exists when the reference
// is bound to it.
ConsoleViewController::ConsoleViewController(platform::UserDefaults& defaults)
    : StackItemContainer(defaults, "Console", 260, false), table(std::make_unique<ConsoleTableView>(*this, static_cast<juce::ListBoxModel&>(*this))),
      tableView(*table)
{
    content.addAndMakeVisible(tableView);
    clearButton.setComponentID("clearButton");
    clearButton.onClick = [this] { clearConsoleMessages(); };
    content.addAndMakeVisible(clearButton);
    // The safe pointer turns null when the view is deleted, which is what makes a later call
    // harmless.
    Console::addListener([self = juce::Component::SafePointer<ConsoleViewController>(this)](const ConsoleMessage& m) {
        if (self != nullptr)
            self->addMessage(m);
    });
}

ConsoleViewController::~ConsoleViewController()
{
    // An AsyncUpdater must not be destroyed while an update is still pending.
    cancelPendingUpdate();
}

void ConsoleViewController::addMessage(const ConsoleMessage& message)
{
    // The limit is tested after adding: with 5000 messages held, a new one makes 5001 and the
    // oldest goes.
    contentArray.push_back(message);
    if (contentArray.size() > maximumMessages) {
        contentArray.pop_front();
        ++droppedSinceRefresh;
    }
    triggerAsyncUpdate();
}

void ConsoleViewController::handleAsyncUpdate()
{
    if (droppedSinceRefresh > 0) {
        // The selection follows its rows up the list.
        const auto selected = tableView.getSelectedRows();
        juce::SparseSet<int> moved;
        // With 3 messages dropped and rows 1, 4 and 7 selected, row 1 is gone and the others
        // become rows 1 and 4. The cap keeps the conversion to int in range; once a whole list's
        // worth has been dropped, no old row is left to select.
        const int dropped = static_cast<int>(std::min<size_t>(droppedSinceRefresh, maximumMessages));
        for (int i = 0; i < selected.size(); ++i)
            if (selected[i] >= dropped)
                moved.addRange({selected[i] - dropped, selected[i] - dropped + 1});
        droppedSinceRefresh = 0;
        // The list needs its new row count before the selection is set, since it discards selected
        // rows beyond that count.
        tableView.updateContent();
        tableView.setSelectedRows(moved, juce::dontSendNotification);
    } else {
        tableView.updateContent();
    }
    // Each refresh scrolls to the newest message, even if the user had scrolled up. An empty list
    // has no last row to show.
    if (getNumRows() > 0)
        tableView.scrollToEnsureRowIsOnscreen(getNumRows() - 1);
    tableView.repaint();
}

juce::String ConsoleViewController::rowText(const ConsoleMessage& message)
{
    return displayText(message.time) + " - " + displayText(message.text);
}

juce::String ConsoleViewController::selectedRowsText() const
{
    juce::StringArray lines;
    const auto selected = tableView.getSelectedRows();
    for (int i = 0; i < selected.size(); ++i)
        if (const int row = selected[i]; row >= 0 && row < static_cast<int>(contentArray.size()))
            lines.add(rowText(contentArray[static_cast<size_t>(row)]));
    return lines.joinIntoString("\n");
}

void ConsoleViewController::copy()
{
    if (tableView.getNumSelectedRows() > 0)
        juce::SystemClipboard::copyTextToClipboard(selectedRowsText());
}

void ConsoleViewController::clearConsoleMessages()
{
    contentArray.clear();
    // A refresh may still be pending from before the clear; a count left over would make it shift
    // the selection of rows added since.
    droppedSinceRefresh = 0;
    Console::clearHistory();
    tableView.deselectAllRows();
    tableView.updateContent();
    tableView.repaint();
}

juce::Colour ConsoleViewController::colorForConsoleMessageLevel(int level)
{
    // The system's red and orange, a quarter of the way to black.
    switch (level) {
    case kestrava::foundation::ConsoleError:
        return juce::Colour(0xffff3b30).interpolatedWith(juce::Colours::black, 0.25f);
    case kestrava::foundation::ConsoleWarning:
        return juce::Colour(0xffff9500).interpolatedWith(juce::Colours::black, 0.25f);
    default:
        return textBackground;
    }
}

int ConsoleViewController::getNumRows()
{
    return static_cast<int>(contentArray.size());
}

void ConsoleViewController::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= getNumRows())
        return;
    const auto& message = contentArray[static_cast<size_t>(row)];
    g.fillAll(colorForConsoleMessageLevel(message.level));
    // The highlight is translucent, so the warning or error tint underneath still shows on a
    // selected row.
    if (selected)
        g.fillAll(juce::Colour(0xff2f6fd0).withAlpha(0.75f));
    g.setColour(juce::Colours::white);
    g.setFont(13.0f);
    g.drawText(rowText(message), 6, 0, width - 8, height, juce::Justification::centredLeft, true);
}

juce::String ConsoleViewController::getTooltipForRow(int row)
{
    return row >= 0 && row < getNumRows() ? displayText(contentArray[static_cast<size_t>(row)].text)
                                           : juce::String();
}

void ConsoleViewController::backgroundClicked(const juce::MouseEvent&)
{
    tableView.deselectAllRows();
}

void ConsoleViewController::layOutContent(juce::Rectangle<int> area)
{
    // The button strip and the gap take 30 pixels from the bottom, and the list gets whatever
    // remains.
    auto buttons = area.removeFromBottom(24);
    area.removeFromBottom(6);
    tableView.setBounds(area);
    clearButton.setBounds(buttons.removeFromRight(80));
}
