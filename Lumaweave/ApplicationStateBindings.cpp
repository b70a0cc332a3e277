/*
 * Carries state from the core to its observers. The constructor connects the statistics and link
 * callbacks to the setters, and each setter stores its value before changed passes on the
 * property's name. Observers receive no value and read it back through the getters, so storing
 * must come before telling.
 */
#include "Lumaweave/ApplicationStateBindings.h"

#include "Lumaweave/LumaweaveAppImpl.h"
#include "Lumaweave/NotificationCenter.h"
#include "engine/Lumaweave.h"
#include "foundation/Console.h"

#include <vector>

using kestrava::foundation::Console;

ApplicationStateBindings::ApplicationStateBindings(LumaweaveAppImpl& bridge, Lumaweave& core) : mBridge(bridge)
{
    core.addStatsCallback([this](float fps, float minFt, float maxFt) {
        // One statistics report causes three separate notifications. An observer told of "fps"
        // still reads the previous minFt and maxFt.
        setFps(fps);
        setMinFt(minFt);
        setMaxFt(maxFt);
    });
    core.getEngine().link().addStatusListener([this](kestrava::foundation::ConnectionStatus status) {
        setConnected(status == kestrava::foundation::Connected);
    });
    // Console listeners stay for the process: one is enough, and it needs
    // nothing of this object.
    static const bool listening = [] {
        Console::addNotificationListener([](Console::NotificationType type) {
            if (type == Console::ShowConsole)
                NotificationCenter::defaultCenter().post(controlWindowShouldBecomeVisible);
        });
        return true;
    }();
    (void)listening;
}

ApplicationStateBindings& ApplicationStateBindings::sharedInstance()
{
    // Created with new and not deleted, so no destructor runs at exit while registered callbacks
    // still hold the pointer.
    static auto* instance = new ApplicationStateBindings(LumaweaveAppImpl::sharedInstance(),
                                                         *LumaweaveAppImpl::sharedInstance().getApp());
    return *instance;
}

void ApplicationStateBindings::setConnected(bool connected)
{
    mConnected = connected;
    changed("connected");
}

void ApplicationStateBindings::setFps(float fps)
{
    mFps = fps;
    changed("fps");
}

void ApplicationStateBindings::setMinFt(float minFt)
{
    mMinFt = minFt;
    changed("minFt");
}

void ApplicationStateBindings::setMaxFt(float maxFt)
{
    mMaxFt = maxFt;
    changed("maxFt");
}

ApplicationStateBindings::ObserverId ApplicationStateBindings::addObserver(Observer observer)
{
    const auto id = mNextId++;
    mObservers[id] = std::move(observer);
    return id;
}

void ApplicationStateBindings::removeObserver(ObserverId id)
{
    mObservers.erase(id);
}

bool ApplicationStateBindings::applicationAndWindowShouldClose()
{
    // The leading :: selects the free function; without it the name would find this method, which
    // takes no arguments.
    return ::applicationAndWindowShouldClose(mBridge.isLivePlaying(), *mMessageBox);
}

void ApplicationStateBindings::changed(const juce::String& property)
{
    // Observers may add or remove observers while being told, which could invalidate a running map
    // iterator. The ids are therefore copied first and each is looked up again: one removed
    // meanwhile is skipped, and one added meanwhile waits for the next change.
    std::vector<ObserverId> told;
    for (const auto& entry : mObservers)
        told.push_back(entry.first);
    for (const auto id : told)
        if (const auto found = mObservers.find(id); found != mObservers.end())
            found->second(property);
}
