#pragma once
// The control panel's last section: the console's messages since launch or
// the last clear, newest at the bottom, warnings and errors tinted. Rows can
// be selected (several at once), copied as text with Ctrl+C ("time - text",
// one line per row, in row order) and cleared. A click below the last row
// deselects every row, and a drag there moves the panel.
//
// Bounded: the list keeps the newest `maximumMessages`, dropping the oldest,
// and a burst of messages costs one table refresh, not one per message, so a
// flood never slows the frame loop or grows without end.
//
// Its console listener stays registered for the process (the console cannot
// remove listeners) and does nothing once the view is gone. Message thread
// only.
#include "Lumaweave/StackItemContainer.h"
#include "foundation/Console.h"

#include <deque>

class ConsoleTableView;

class ConsoleViewController : public StackItemContainer, private juce::ListBoxModel, private juce::AsyncUpdater {
public:
    static constexpr size_t maximumMessages = 5000;

    explicit ConsoleViewController(platform::UserDefaults& defaults);
    ~ConsoleViewController() override;

    // The console listener's work: lists one more message.
    void addMessage(const kestrava::foundation::ConsoleMessage& message);
    const std::deque<kestrava::foundation::ConsoleMessage>& messages() const { return contentArray; }

    // "time - text" of each selected row in row order, one per line; empty
    // when nothing is selected.
    juce::String selectedRowsText() const;
    // Puts selectedRowsText on the clipboard; with nothing selected the
    // clipboard is left alone.
    void copy();
    // Empties the list and lets the console show repeated messages again at once.
    void clearConsoleMessages();

    static juce::String rowText(const kestrava::foundation::ConsoleMessage& message);
    static juce::Colour colorForConsoleMessageLevel(int level);

    juce::ListBox& getTableView() { return tableView; }
    juce::Button& getClearButton() { return clearButton; }

private:
    friend class ConsoleTableView;

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    juce::String getTooltipForRow(int row) override;
    void backgroundClicked(const juce::MouseEvent&) override;
    void handleAsyncUpdate() override;
    void layOutContent(juce::Rectangle<int> area) override;

    std::deque<kestrava::foundation::ConsoleMessage> contentArray;
    // Rows dropped from the top since the table last saw the list.
    size_t droppedSinceRefresh = 0;
    std::unique_ptr<juce::ListBox> table;
    juce::ListBox& tableView;
    juce::TextButton clearButton{"Clear"};
};
