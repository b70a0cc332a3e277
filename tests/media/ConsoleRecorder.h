#pragma once
// Console messages as the user would see them, for media tests: the test
// thread becomes the message thread, and waiting runs its message loop.
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

class ConsoleRecorder {
public:
    ConsoleRecorder(); // forgets earlier messages and the console's repeat memory
    const std::vector<std::string>& errors() const;
    bool contains(const std::string& text) const;
    // Runs the message loop until `done` is true or `seconds` have passed.
    static bool waitFor(const std::function<bool()>& done, double seconds = 20.0);
};

} // namespace testing_support
