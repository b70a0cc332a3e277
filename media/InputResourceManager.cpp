#include "media/InputResourceManager.h"

#include "foundation/Console.h"
#include "media/FrameSharingSession.h"

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleMessage;

namespace {

// The cached input unless it is gone or its source ended; otherwise a new one
// made by `open`, cached under the key. Failures are reported, never thrown.
template <typename Resource, typename Key, typename Open>
std::shared_ptr<Resource> shared(std::map<Key, std::weak_ptr<Resource>>& cache, const Key& key, Open open,
                                 const std::string& failure)
{
    if (const auto found = cache.find(key); found != cache.end())
        if (auto cached = found->second.lock(); cached && !cached->hasEnded())
            return cached;
    try {
        auto made = open();
        // Entries of closed sources go here rather than waiting for their name.
        for (auto it = cache.begin(); it != cache.end();)
            it = it->second.expired() ? cache.erase(it) : std::next(it);
        cache[key] = made;
        return made;
    } catch (const std::exception&) {
        Console::write(ConsoleMessage(ConsoleError, failure));
        return nullptr;
    }
}

} // namespace

InputResourceDiscoverer::InputResourceDiscoverer() : capture(platform::CaptureBackend::current())
{
    followSession();
    // Runs on the back-end's thread; sendChangeMessage only posts.
    captureToken = capture->addHotPlugListener([this] { sendChangeMessage(); });
    startTimer(500);
}

InputResourceDiscoverer::~InputResourceDiscoverer()
{
    stopTimer();
    if (directory)
        directory->removeListener(directoryToken);
    capture->removeHotPlugListener(captureToken);
}

void InputResourceDiscoverer::followSession()
{
    directory = platform::PipeWireDirectory::open(frameSharingSession());
    // Runs on PipeWire's thread; sendChangeMessage only posts.
    if (directory)
        directoryToken = directory->addListener([this] { sendChangeMessage(); });
}

void InputResourceDiscoverer::timerCallback()
{
    if (directory && directory->isConnected())
        return;
    if (directory) {
        // Its sources went with the daemon: the lists empty until it is back.
        directory->removeListener(directoryToken);
        directory.reset();
        sendChangeMessage();
    }
    followSession(); // paced by the session: one attempt per 2 s at most
    if (directory)
        sendChangeMessage();
}

InputResourceManager::InputResourceManager() : discoverer(std::make_shared<InputResourceDiscoverer>()) {}

std::shared_ptr<DeviceInputResource> InputResourceManager::getDeviceInput(const std::string& name)
{
    return shared(deviceInputs, name, [&] { return std::make_shared<DeviceInputResource>(name); },
                  "Could not open device \"" + name + "\"");
}

std::shared_ptr<SyphonInputResource> InputResourceManager::getSyphonInput(const std::string& appName,
                                                                          const std::string& serverName)
{
    return shared(syphonInputs, std::make_pair(appName, serverName),
                  [&] { return std::make_shared<SyphonInputResource>(appName, serverName); },
                  "Could not open Syphon Server \"" + appName + " - " + serverName + "\"");
}
