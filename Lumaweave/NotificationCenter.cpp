/*
 * Keeps observers in a map under rising ids, so `post` reaches them in order of addition.
 */
#include "Lumaweave/NotificationCenter.h"

#include <vector>

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never deleted, so code that runs late at exit can still remove its observer.
    static auto* center = new NotificationCenter();
    return *center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const juce::String& name, Observer observer)
{
    const auto id = mNextId++;
    mObservers[id] = {name, std::move(observer)};
    return id;
}

void NotificationCenter::removeObserver(ObserverId id)
{
    mObservers.erase(id);
}

void NotificationCenter::post(const juce::String& name)
{
    // An observer may add or remove observers while it is told.
    std::vector<ObserverId> told;
    for (const auto& [id, observation] : mObservers)
        if (observation.name == name)
            told.push_back(id);
    // Looks each id up again: an observer removed earlier in this round is skipped.
    for (const auto id : told)
        if (const auto found = mObservers.find(id); found != mObservers.end())
            found->second.observer();
}
