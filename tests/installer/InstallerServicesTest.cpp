// The setup assistant's message box where there is no screen: a core without
// a display (a headless run, another program's test core) that comes upon a
// Live it cannot set up must not read a screen that is not there.
#include "foundation/Console.h"
#include "installer/InstallerServices.h"
#include "tests/support/MessageThread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleMessage;

TEST(InstallerServicesTest, WithoutADisplayTheAlertGoesToTheConsole)
{
    // Before the toolkit first looks for a screen.
    unsetenv("DISPLAY");
    testing_support::useThisThreadAsMessageThread();
    Console::clearHistory();
    auto errors = std::make_shared<std::vector<std::string>>();
    Console::addListener([errors](const ConsoleMessage& m) {
        if (m.level == ConsoleError)
            errors->push_back(m.text);
    });
    kestrava::foundation::setModalAlert({});

    kestrava::foundation::showModalAlert("Installation failed...", "Please restart Lumaweave.");

    ASSERT_TRUE(testing_support::runUntil([&] { return !errors->empty(); }, 10.0));
    EXPECT_EQ(errors->front(), "Installation failed... Please restart Lumaweave.");
}
