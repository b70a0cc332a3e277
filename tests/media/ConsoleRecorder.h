#pragma once
// Console messages as the user would see them, for media tests: the test
// thread becomes the message thread, and waiting runs its message loop.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

class ConsoleRecorder {
public:
    ConsoleRecorder(); // forgets earlier messages and the console's repeat memory
    const std::vector<std::string>& errors() const;
    bool contains(const std::string& text) const;
    // A bound on one step of media work (an open, a search, a decode) that
    // only a hung case reaches: under the sanitizers on loaded cores a step
    // takes many times its usual time.
    static constexpr double stepSeconds = 60.0;

    // Runs the message loop until `done` is true or `seconds` have passed.
    static bool waitFor(const std::function<bool()>& done, double seconds = stepSeconds);
    // Runs the message loop until `done` is true, for as long as the work it
    // waits for moves: false once `progress` has stood still for
    // `stallSeconds`, or after `ceilingSeconds` in all. A slow machine (the
    // sanitizers, loaded cores) only takes longer; a hung case still fails.
    static bool waitWhileProgressing(const std::function<bool()>& done,
                                     const std::function<std::vector<int64_t>()>& progress,
                                     double stallSeconds = stepSeconds, double ceilingSeconds = 240.0);
};

} // namespace testing_support
