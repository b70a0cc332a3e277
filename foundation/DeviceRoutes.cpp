// The routes of the Max for Live video devices, of every device Live reports
// (native devices and racks) and of the control surface's own commands.
#include "foundation/OscRoutes.h"

#include "foundation/Connection.h"
#include "foundation/Console.h"
#include "foundation/LinkUtils.h"
#include "foundation/Log.h"
#include "foundation/live/LiveState.h"

#include <cstring>
#include <optional>

namespace kestrava::foundation {

using namespace oscargs;

namespace {

// Live's role names; nothing for names that leave the role as it is.
std::optional<live::DeviceRole> roleFromName(const juce::String& name)
{
    // Names are compared byte by byte, so case counts: "Effect" would not match "effect" and would
    // leave the role as it is.
    if (is(name, "instrument"))
        return live::DeviceRole::Instrument;
    if (is(name, "effect") || is(name, "audio_effect"))
        return live::DeviceRole::Effect;
    if (is(name, "extender") || is(name, "properties"))
        return live::DeviceRole::Properties;
    if (is(name, "monitor") || is(name, "status"))
        return live::DeviceRole::Status;
    // "midi_effect" ends here as well. Both callers assign a role only when one comes back, so a
    // device keeps the role it had.
    return std::nullopt;
}

enum class DeviceProperty {
    Notes, Params, Modulators, Role, Class, App, Version, Time, Path, Clear, Delete, Error, RefreshNeeded, MaxVersion
};

// The table's keys are views of these literals, which live as long as the program, so no key can
// dangle. A field name that is not listed here is reported by DeviceRoute::handle as unknown.
const PropertyNames<DeviceProperty> deviceProperties{
    {"notes", DeviceProperty::Notes}, {"params", DeviceProperty::Params},
    {"modulators", DeviceProperty::Modulators}, {"role", DeviceProperty::Role}, {"class", DeviceProperty::Class},
    {"app", DeviceProperty::App}, {"version", DeviceProperty::Version}, {"time", DeviceProperty::Time},
    {"path", DeviceProperty::Path}, {"clear", DeviceProperty::Clear}, {"delete", DeviceProperty::Delete},
    {"error", DeviceProperty::Error}, {"refreshneeded", DeviceProperty::RefreshNeeded},
    {"maxversion", DeviceProperty::MaxVersion},
};

} // namespace

// With the root "/kestrava" the route answers to "/kestrava/device" and keeps "/kestrava/dummy"
// ready for sending. The connection is held by reference and must outlive the route.
DeviceRoute::DeviceRoute(const LinkConfig& config, Connection& connection)
    : OscRoute(juce::String(config.addressRoot) + "/device"),
      connection(connection),
      dummyAddress(juce::String(config.addressRoot) + "/dummy")
{
}

// Applies one field of one device. Two layouts arrive, with and without a leading device time, and
// v becomes the index of the first value after the field name. (12.5f, 8.0f, 42, "notes", 60, 100)
// gives device time 12.5, beat 8 and v = 4; the same message without 12.5f gives v = 3 and no
// device time. The target must not be null, because it is dereferenced unchecked.
void DeviceRoute::handle(std::shared_ptr<live::LiveState>& target, LiveStateChangedListener*,
                         const juce::OSCMessage& m)
{
    live::LiveState& state = *target;
    int v;
    float beat;
    std::optional<float> deviceTime;
    // The second argument tells the layouts apart: float32 in the long one, int32 in the short
    // one, so no message can fit both.
    if (m.size() >= 4 && m[0].isFloat32() && m[1].isFloat32() && m[2].isInt32() && m[3].isString()) {
        v = 4;
        deviceTime = m[0].getFloat32();
        beat = m[1].getFloat32();
    } else if (m.size() >= 3 && m[0].isFloat32() && m[1].isInt32() && m[2].isString()) {
        v = 3;
        beat = m[0].getFloat32();
    } else {
        diagnosticOf("Invalid device message")
            << "Invalid message types for device message: needs time, id, field name and optional value";
        return;
    }
    // Counting back from v suits both layouts: the id sits at index 2 and the field name at 3 with
    // a device time, at 1 and 2 without.
    auto device = state.getOrCreateDevice(m[v - 2].getInt32());
    const juce::String property = m[v - 1].getString();

    const auto known = deviceProperties.find(property);
    if (!known) {
        diagnosticOf("Device: unknown field") << "Device: unknown field " << property << " sent at beat " << beat;
        return;
    }
    switch (*known) {
    case DeviceProperty::Notes: {
        // The check counts values and does not look at their types. A value of another type passes
        // it and is read as 0 by getInt, or as the empty string by getString.
        if (!hasValuesOrSay(m, v, 2))
            break;
        // Without a device time the note is due at its beat on the song's clock.
        const float messageTime = deviceTime ? state.deviceTimeToApp(*deviceTime) : state.timeFromBeat(beat);
        // The note takes along the tempo and playing flag that the state holds at this moment, so
        // tempo messages applied earlier count for it and later ones do not.
        device->addNote(std::make_shared<live::Note>(
            getInt(m, v), getInt(m, v + 1), live::TransportState(beat, state.getTempo(), messageTime, state.playing)));
        break;
    }
    // The parameter's name is the first value and its data follows. With v = 4 the name is at
    // index 4 and the data starts at 5, so a message of five arguments has a name but no data: it
    // is reported, and the parameter is neither looked up nor changed.
    case DeviceProperty::Params: {
        if (!hasValuesOrSay(m, v, 1))
            break;
        const juce::String name = getString(m, v);
        if (m.size() > v + 1)
            device->getOrCreateParam(name)->setValues(m, v + 1);
        else
            diagnosticOf("Error receiving device parameter") << "Error receiving device parameter " << name
                                                             << " for plugin " << device->deviceClass
                                                             << ". No values received.";
        break;
    }
    // Three values are the least that make sense here: the modulator's name, a sub-name and one
    // value. The sub-name "type" is reserved for the modulator's type; any other names a
    // parameter, which receives everything from v + 2 on.
    case DeviceProperty::Modulators: {
        if (!hasValuesOrSay(m, v, 3))
            break;
        auto modulator = device->getOrCreateModulator(getString(m, v));
        const juce::String subName = getString(m, v + 1);
        if (is(subName, "type"))
            modulator->setType(getString(m, v + 2));
        else
            modulator->getOrCreateParam(subName)->setValues(m, v + 2);
        break;
    }
    case DeviceProperty::Role: {
        if (!hasValuesOrSay(m, v, 1))
            break;
        const juce::String name = getString(m, v);
        // "midi_effect" is an expected name without a role of its own, so it passes without a
        // diagnostic line.
        if (auto role = roleFromName(name))
            device->role = *role;
        else if (!is(name, "midi_effect"))
            diagnosticOf("Unknown device role") << "Unknown device role " << name;
        break;
    }
    // This is the field that turns an entry into a video device; Delete turns it back.
    case DeviceProperty::Class: {
        if (!hasValuesOrSay(m, v, 1))
            break;
        device->isVideoDevice = true;
        const juce::String deviceClass = getString(m, v);
        // A repeated class keeps the parameters, so sending the same class again loses no values.
        // Only a different class clears them, which is why the comparison has to come before the
        // assignment.
        if (!is(deviceClass, utf8(device->deviceClass))) {
            device->deviceClass = deviceClass;
            device->clearParams();
        }
        // Both marks are set on an unchanged class too, since the message may follow a Delete that
        // took the video flag away.
        state.markArbiterDirty();
        device->classChanged = true;
        break;
    }
    case DeviceProperty::App:
        // With the value missing, the stored number stays as it was.
        if (hasValuesOrSay(m, v, 1))
            device->app = getInt(m, v);
        break;
    case DeviceProperty::Version:
        if (hasValuesOrSay(m, v, 1))
            device->version = getInt(m, v);
        break;
    case DeviceProperty::Time:
        // A message without a device time carries no clock sample; taking 0
        // as one would shift every later device time by the uptime.
        if (deviceTime)
            state.updateDeviceOffset(*deviceTime);
        else
            diagnosticOf("Device time message without a time") << "Ignored device time message without a time";
        break;
    case DeviceProperty::Path:
        if (hasValuesOrSay(m, v, 1))
            device->path = getString(m, v);
        break;
    // Empties the device but leaves its class, path and video flag, so it still counts as a video
    // device.
    case DeviceProperty::Clear:
        device->role = live::DeviceRole::NotSet;
        device->clearParams();
        break;
    // The entry itself is not removed here; it loses its role, parameters and video flag. A later
    // class message for the same id sets the flag again.
    case DeviceProperty::Delete:
        device->role = live::DeviceRole::NotSet;
        device->isVideoDevice = false;
        device->clearParams();
        break;
    case DeviceProperty::Error: {
        if (!hasValuesOrSay(m, v, 1))
            break;
        const juce::String code = getString(m, v);
        // The check above asks only for the code. The port is a further value, which getInt reads
        // as 0 when it is absent.
        if (is(code, "MFL_RECEIVE_PORT_FAILED"))
            Console::write(ConsoleMessage(ConsoleError, "Video plugins unable to receive, UDP port "
                                                            + std::to_string(getInt(m, v + 1))
                                                            + " is in use by another application. Please fix (close Max?)"));
        else
            diagnosticOf("Unknown plugin error") << "Unknown plugin error " << code;
        break;
    }
    // Carries no values, so none are checked. The message sent to the devices is a bare address
    // without arguments.
    case DeviceProperty::RefreshNeeded:
        connection.sendToDevices(juce::OSCMessage(dummyAddress));
        diagnosticOf("A device says refresh is needed") << "** A MFL device says refresh is needed";
        connection.requestRefreshLater();
        break;
    case DeviceProperty::MaxVersion:
        if (hasValuesOrSay(m, v, 1))
            diagnosticOf("Max version") << "Max version is 0x" << getInt(m, v);
        break;
    }
}

NativeDeviceRoute::NativeDeviceRoute(const LinkConfig& config)
    : OscRoute(juce::String(config.addressRoot) + "/native_device")
{
}

void NativeDeviceRoute::handle(std::shared_ptr<live::LiveState>& target, LiveStateChangedListener*,
                               const juce::OSCMessage& m)
{
    // Only the long layout is accepted here, and anything else is dropped without a diagnostic
    // line. The two leading floats must be present but are not used; values start at index 4.
    if (!(m.size() >= 4 && m[0].isFloat32() && m[1].isFloat32() && m[2].isInt32() && m[3].isString()))
        return;
    live::LiveState& state = *target;
    auto device = state.getOrCreateDevice(m[2].getInt32());
    const juce::String property = m[3].getString();

    // Handled before the count check because an empty list is a valid answer: a message ending
    // after "chains" yields no ids, while "chains", 11, 12 yields 11 and 12.
    if (is(property, "chains")) {
        state.setDeviceChains(*device, idList(m, 4));
        return;
    }
    // The name is tested first, so an unknown field is ignored silently and only a known one
    // without its value is reported.
    const bool known = isOneOf(property, {"is_rack", "is_drum_rack", "is_active", "role", "name"});
    if (!known || !hasValuesOrSay(m, 4, 1))
        return;
    // The flags are true for int32 1 alone; any other number or type reads as false.
    if (is(property, "is_rack")) {
        device->isRack = getInt(m, 4) == 1;
    } else if (is(property, "is_drum_rack")) {
        device->isDrumRack = getInt(m, 4) == 1;
    } else if (is(property, "is_active")) {
        // Of the fields here, this is the one that also marks the arbiter dirty.
        device->isActive = getInt(m, 4) == 1;
        state.markArbiterDirty();
    } else if (is(property, "role")) {
        // An unknown role name changes nothing and, unlike in DeviceRoute, is not reported.
        if (auto role = roleFromName(getString(m, 4)))
            device->role = *role;
    } else if (is(property, "name")) {
        device->name = getString(m, 4);
    }
}

ControlSurfaceRoute::ControlSurfaceRoute(const LinkConfig& config, Connection& connection)
    : OscRoute(juce::String(config.addressRoot) + "/controlsurface"), connection(connection)
{
}

// The command is the first argument, with no time, beat or id before it, so its values start at
// index 1. An empty message reads as the empty command and ends in the unknown branch. The
// listener may be null.
void ControlSurfaceRoute::handle(std::shared_ptr<live::LiveState>& target, LiveStateChangedListener* listener,
                                 const juce::OSCMessage& m)
{
    const juce::String command = getString(m, 0);
    if (is(command, "version")) {
        if (!hasValuesOrSay(m, 1, 1))
            return;
        // The version comes either as text, taken as it is, or as a number that becomes the patch
        // part: 57 gives "1.0.57".
        const juce::String version = isString(m, 1) ? getString(m, 1) : "1.0." + juce::String(getInt(m, 1));
        connection.markHeard();
        connection.setSurfaceVersion(version);
    } else if (is(command, "registered")) {
        connection.requestRefreshLater();
    } else if (is(command, "time")) {
        if (hasValuesOrSay(m, 1, 1))
            target->updateSurfaceOffset(getFloat(m, 1));
    } else if (is(command, "refreshdone")) {
        connection.refreshDone();
    } else if (is(command, "refreshneeded")) {
        diagnosticOf("The control surface says refresh is needed") << "** Control surface says refresh is needed";
        connection.requestRefreshLater();
    } else if (is(command, "startup")) {
        connection.resetLiveState();
    } else if (is(command, "shutdown")) {
        // The connection is marked before the listener is called, so a listener that turns to the
        // connection finds the shutdown already recorded.
        connection.markShutdown();
        if (listener != nullptr)
            listener->liveShutdown();
    } else if (is(command, "error")) {
        if (!hasValuesOrSay(m, 1, 1))
            return;
        const juce::String code = getString(m, 1);
        // As with device errors, only the code is required: a missing port reads as 0 and a
        // missing path as empty text. An unknown code goes to the user's console as a warning,
        // whereas DeviceRoute sends its unknown codes to the diagnostics.
        if (is(code, "CS_RECEIVE_SOCKET_FAILED"))
            Console::write(ConsoleMessage(ConsoleError, "Control surface unable to connect, UDP port "
                                                            + std::to_string(getInt(m, 2))
                                                            + " might be in use. Please fix and reload song"));
        else if (is(code, "CS_VERSION_FILE_NOT_FOUND"))
            Console::write(ConsoleMessage(ConsoleError, "Control surface couldn't find version file at "
                                                            + getString(m, 2).toStdString()));
        else
            Console::write(ConsoleMessage(ConsoleWarning, "Unknown control surface error " + code.toStdString()));
    } else if (is(command, "log")) {
        if (hasValuesOrSay(m, 1, 1))
            diagnosticOf("Control surface log") << "++ Control surface: " << getString(m, 1);
    } else {
        diagnosticOf("Control surface: unknown message") << "Control surface: unknown message " << command;
    }
}

} // namespace kestrava::foundation
