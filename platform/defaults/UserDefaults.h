#pragma once
// The application's settings store ("user defaults"). A value set here is kept
// in a PropertiesFile; a key that was never set reads as its registered
// default; a key with neither reads as void (no, 0, the empty string).
//
// Observers watch one key each. With Delivery::atOnceAndOnChange the observer
// is called inside addObserver; after that it is called on every set or
// remove of its key, also when the value did not change. Observers are told
// only the key and read the value from the store.
//
// Stored values come back as text (PropertiesFile keeps strings), registered
// defaults keep their type: read through the typed getters, which accept both.
// Scalars only (bool, integers, reals, text). Message thread only.
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class UserDefaults {
public:
    enum class Delivery { onChange, atOnceAndOnChange };
    using Observer = std::function<void(const juce::String& key)>;
    using ObserverId = int;

    // Changes are written to `file` after `millisecondsBeforeSaving` (0: at
    // once; a delay needs a running message loop) and when the store goes.
    // Temporaries left by a save cut short are removed; a file that cannot be
    // read is moved aside to "<name>.damaged" and the store starts empty,
    // with a warning in startupWarnings().
    explicit UserDefaults(const juce::File& file, int millisecondsBeforeSaving = 500);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The application's store in the user's settings folder, made on first use
    // and never destroyed; the application saves it before it quits.
    static UserDefaults& standard();
    static juce::File standardFile();

    // Adds to the registered defaults; a key registered again takes the new value.
    void registerDefaults(const juce::NamedValueSet& defaults);
    juce::var registeredDefault(const juce::String& key) const;

    juce::var value(const juce::String& key) const;
    bool boolValue(const juce::String& key) const;
    juce::int64 integerValue(const juce::String& key) const;
    juce::String stringValue(const juce::String& key) const;

    // A void value removes the key.
    void set(const juce::String& key, const juce::var& value);
    void remove(const juce::String& key);
    void save();

    ObserverId addObserver(const juce::String& key, Observer observer, Delivery delivery);

    // What opening the file found wrong, for the application to show.
    const juce::StringArray& startupWarnings() const { return warnings; }
    void removeObserver(ObserverId id);

    // Reading rules shared with the settings' users: empty when the value is
    // void or is text that does not read as the type.
    // Bools: true/false, yes/no (any case) and integers (non-zero is true).
    static std::optional<bool> toBool(const juce::var& value);
    // Integers: an optional sign and digits, or a real number, truncated;
    // empty beyond the range of int64.
    static std::optional<juce::int64> toInteger(const juce::var& value);

private:
    void notify(const juce::String& key);

    std::unique_ptr<juce::PropertiesFile> file;
    juce::StringArray warnings;
    juce::NamedValueSet registered;
    struct Observation {
        juce::String key;
        Observer observer;
    };
    std::map<ObserverId, Observation> observers;
    ObserverId nextObserverId = 1;
};

} // namespace platform
