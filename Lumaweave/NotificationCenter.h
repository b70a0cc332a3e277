#pragma once
// Named notifications within the application: one part posts a name, every
// observer of that name is called at once, in the order they were added.
// The default centre lives for the whole process. Message thread only.
#include <juce_core/juce_core.h>

#include <functional>
#include <map>

class NotificationCenter {
public:
    using Observer = std::function<void()>;
    using ObserverId = int;

    static NotificationCenter& defaultCenter();

    ObserverId addObserver(const juce::String& name, Observer observer);
    void removeObserver(ObserverId id);
    void post(const juce::String& name);

private:
    struct Observation {
        juce::String name;
        Observer observer;
    };
    std::map<ObserverId, Observation> mObservers;
    ObserverId mNextId = 1;
};

// The shell's one request to bring the control panel to the front.
inline const char* const controlWindowShouldBecomeVisible = "ControlWindowShouldBecomeVisible";
