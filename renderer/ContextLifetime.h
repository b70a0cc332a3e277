#pragma once
// GL objects die with the context they were made on: whoever destroys an
// owner of GL objects makes that context current first. When it cannot any
// more (the context is gone, or its owner can no longer reach it), the owner
// goes inside an AbandonGlObjects scope, in which every renderer object lets
// its names go without a GL call: deleting them against another context would
// delete that context's objects of the same names, and with none current the
// calls have nowhere to go. The driver frees abandoned names with their
// context. Main thread, like every GL call.
#include <functional>

namespace kestrava::lumaweave {

class AbandonGlObjects {
public:
    AbandonGlObjects();
    ~AbandonGlObjects();
    AbandonGlObjects(const AbandonGlObjects&) = delete;
    AbandonGlObjects& operator=(const AbandonGlObjects&) = delete;

    // True inside a scope on this thread: destructors then make no GL call.
    static bool active();
};

// Runs `destroy` with the context that `makeCurrent` makes current, which
// stays current afterwards. Without `makeCurrent`, or when it returns false or
// throws, runs `destroy` inside AbandonGlObjects instead.
void destroyWithContext(const std::function<bool()>& makeCurrent, const std::function<void()>& destroy);

} // namespace kestrava::lumaweave
