#pragma once
// The application's observable state: whether the link is connected and the
// frame statistics, kept current by callbacks registered with the core (frame
// statistics, connection status) and the console (an error asks for the
// control panel). Every set tells the observers, also when the value did not
// change. Also the quit confirmation asked before the output stops.
//
// sharedInstance needs the core object to exist (the launch order makes the
// bridge first) and lives until the process ends. Message thread only.
#include "Lumaweave/QuitConfirmation.h"

#include <functional>
#include <map>

class Lumaweave;
class LumaweaveAppImpl;

class ApplicationStateBindings {
public:
    using Observer = std::function<void(const juce::String& property)>;
    using ObserverId = int;

    // Registers the three callbacks with `core` and the console; the object
    // must outlive the core, and, since console listeners stay, the process.
    ApplicationStateBindings(LumaweaveAppImpl& bridge, Lumaweave& core);

    static ApplicationStateBindings& sharedInstance();

    bool getConnected() const { return mConnected; }
    float getFps() const { return mFps; }
    float getMinFt() const { return mMinFt; }
    float getMaxFt() const { return mMaxFt; }
    void setConnected(bool connected);
    void setFps(float fps);
    void setMinFt(float minFt);
    void setMaxFt(float maxFt);

    // Told the property's name ("connected", "fps", "minFt", "maxFt").
    ObserverId addObserver(Observer observer);
    void removeObserver(ObserverId id);

    // Yes at once while Live is not playing; otherwise the user's answer.
    bool applicationAndWindowShouldClose();
    // Where the question goes; tests answer it themselves.
    void setMessageBox(MessageBoxSeam* messageBox) { mMessageBox = messageBox; }

private:
    void changed(const juce::String& property);

    LumaweaveAppImpl& mBridge;
    bool mConnected = false;
    float mFps = 0.0f, mMinFt = 0.0f, mMaxFt = 0.0f;
    std::map<ObserverId, Observer> mObservers;
    ObserverId mNextId = 1;
    AlertWindowMessageBox mAlert;
    MessageBoxSeam* mMessageBox = &mAlert;
};
