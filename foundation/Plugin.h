#pragma once
// What the plugin host knows of a plugin: the Live device it serves (id and
// path, set by the host right after the factory made it), the notes handed
// over for the current frame, its image inputs (sidechain tap keys), its
// settings through setParameter, and its replies to the device.
//
// Plugins are made by the host's registry factories and held by shared
// pointer; the kinds the compositor runs (Effect, Instrument) derive from this
// through VideoPlugin in plugins/. Main thread only, inside the frame loop.
#include "foundation/live/DeviceParam.h"
#include "foundation/live/Note.h"

#include <juce_core/juce_core.h>
#include <juce_osc/juce_osc.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrava::foundation {

class Plugin {
public:
    using NoteList = std::vector<std::shared_ptr<live::Note>>;

    Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    virtual ~Plugin() = default;

    // The run-time type name of a pointer to the concrete class, for diagnostics.
    virtual juce::String getTypeName() const = 0;
    // Called for every parameter of the device every frame, changed or not, so
    // it must be cheap and leave running state alone when nothing changed.
    // Values come from the network: any type, any number, NaN. Returns whether
    // the name is one of the plugin's.
    virtual bool setParameter(const juce::String& name, const std::shared_ptr<live::DeviceParam>& param) = 0;
    virtual void setModulator(const juce::String& name, const std::shared_ptr<live::DeviceModulator>& modulator);
    // Back to the initial running state (after the device announced its class
    // again, and on every state reset).
    virtual void reset();

    void setNotes(const NoteList& newNotes) { notes = newNotes; }
    NoteList getNotes() const { return notes; }

    // addressRoot + "/response" with int32 id, the key and the value(s), to
    // both device ports at once, unthrottled. Nothing is sent while no engine
    // (and so no connection) exists.
    void sendResponse(const std::string& key, float value);
    void sendResponse(const std::string& key, const std::string& value);
    void sendResponse(const std::string& key, const std::vector<juce::OSCArgument>& values);

    // Binds an image input to a tap key, replacing the input's earlier key.
    void setSidechain(uint64_t key, const std::string& name) { sidechains[name] = key; }
    bool usesTapKey(uint64_t key) const;
    void clearSidechains() { sidechains.clear(); }

    int64_t id = 0;
    juce::String path;
    NoteList notes;
    std::map<std::string, uint64_t> sidechains;
};

} // namespace kestrava::foundation
