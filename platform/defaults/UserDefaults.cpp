#include "platform/defaults/UserDefaults.h"

#include "platform/defaults/NumberText.h"

#include "platform/text/Utf8.h"
#include "platform/text/XmlNesting.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace platform {

namespace {

// Settings nest two levels deep, values stored as XML a few more.
constexpr int maxSettingsDepth = 64;

// JUCE's own check of a file's text lets overlong forms through, its
// listing of a folder turns every name into a string unchecked, and its XML
// parser recurses once per nesting level: the folder is listed here and the
// file's bytes are checked before JUCE reads them.
bool juceMayRead(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return true; // absent or unreadable: JUCE's own reading decides
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return isValidUtf8(bytes) && xmlNestsWithin(bytes, maxSettingsDepth);
}

void removeLeftovers(const std::filesystem::path& settings)
{
    // A save writes a sibling "<name>_temp<hex><extension>" and moves it over
    // the file; one cut short by a kill stays behind.
    const std::string prefix = settings.stem().string() + "_temp", extension = settings.extension().string();
    std::error_code error;
    for (std::filesystem::directory_iterator it(settings.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= prefix.size() + extension.size() && name.compare(0, prefix.size(), prefix) == 0
            && name.compare(name.size() - extension.size(), extension.size(), extension) == 0
            && it->is_regular_file(error))
            std::filesystem::remove(it->path(), error);
    }
}

} // namespace

UserDefaults::UserDefaults(const juce::File& settingsFile, int millisecondsBeforeSaving)
{
    const std::filesystem::path path = settingsFile.getFullPathName().toStdString();
    removeLeftovers(path);

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = millisecondsBeforeSaving;
    const bool text = juceMayRead(path);
    if (text)
        file = std::make_unique<juce::PropertiesFile>(settingsFile, options);
    if (!text || !file->isValidFile()) {
        // The next save would replace the user's settings with the defaults
        // for good: keep the damaged file where the user can find it.
        const juce::File backup = settingsFile.getSiblingFile(settingsFile.getFileName() + ".damaged");
        backup.deleteFile();
        const bool kept = settingsFile.moveFileTo(backup);
        warnings.add("The settings file " + settingsFile.getFullPathName() +
                            " could not be read; every setting starts from its default." +
                            (kept ? " The damaged file was kept as " + backup.getFullPathName() + "." : juce::String()));
        file = std::make_unique<juce::PropertiesFile>(settingsFile, options);
    }
}

UserDefaults::~UserDefaults()
{
    save();
}

UserDefaults& UserDefaults::standard()
{
    // Leaked on purpose: a PropertiesFile is a Timer, which must not outlive
    // the message loop, and static destruction runs after it ended.
    static UserDefaults* const instance = new UserDefaults(standardFile());
    return *instance;
}

juce::File UserDefaults::standardFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Lumaweave")
        .getChildFile("Lumaweave.settings");
}

void UserDefaults::registerDefaults(const juce::NamedValueSet& defaults)
{
    for (const auto& entry : defaults)
        registered.set(entry.name, entry.value);
}

juce::var UserDefaults::registeredDefault(const juce::String& key) const
{
    return registered[juce::Identifier(key)];
}

juce::var UserDefaults::value(const juce::String& key) const
{
    if (file->containsKey(key))
        return file->getValue(key);
    if (key.isEmpty())
        return {};
    return registeredDefault(key);
}

bool UserDefaults::boolValue(const juce::String& key) const
{
    return toBool(value(key)).value_or(false);
}

juce::int64 UserDefaults::integerValue(const juce::String& key) const
{
    return toInteger(value(key)).value_or(0);
}

juce::String UserDefaults::stringValue(const juce::String& key) const
{
    const auto v = value(key);
    return v.isVoid() ? juce::String() : v.toString();
}

void UserDefaults::set(const juce::String& key, const juce::var& newValue)
{
    if (key.isEmpty())
        return;
    if (newValue.isVoid()) {
        remove(key);
        return;
    }
    // Bools would otherwise be stored as "1"/"0" by some paths and "true" by others.
    file->setValue(key, newValue.isBool() ? juce::var(newValue ? "true" : "false") : newValue);
    notify(key);
}

void UserDefaults::remove(const juce::String& key)
{
    file->removeValue(key);
    notify(key);
}

void UserDefaults::save()
{
    file->saveIfNeeded();
}

UserDefaults::ObserverId UserDefaults::addObserver(const juce::String& key, Observer observer, Delivery delivery)
{
    const ObserverId id = nextObserverId++;
    observers[id] = {key, std::move(observer)};
    if (delivery == Delivery::atOnceAndOnChange)
        observers[id].observer(key);
    return id;
}

void UserDefaults::removeObserver(ObserverId id)
{
    observers.erase(id);
}

void UserDefaults::notify(const juce::String& key)
{
    // An observer may add or remove observers, so the ids are taken first and
    // each is looked up again before its call.
    std::vector<ObserverId> ids;
    for (const auto& [id, observation] : observers)
        if (observation.key == key)
            ids.push_back(id);
    for (const auto id : ids) {
        const auto it = observers.find(id);
        if (it == observers.end())
            continue;
        const Observer observer = it->second.observer; // survives its own removal
        observer(key);
    }
}

std::optional<bool> UserDefaults::toBool(const juce::var& v)
{
    if (v.isBool())
        return static_cast<bool>(v);
    if (v.isInt() || v.isInt64() || v.isDouble())
        return static_cast<double>(v) != 0.0;
    if (!v.isString())
        return std::nullopt;
    const auto text = v.toString().trim();
    if (text.equalsIgnoreCase("true") || text.equalsIgnoreCase("yes"))
        return true;
    if (text.equalsIgnoreCase("false") || text.equalsIgnoreCase("no"))
        return false;
    if (const auto number = toInteger(v))
        return *number != 0;
    return std::nullopt;
}

std::optional<juce::int64> UserDefaults::toInteger(const juce::var& v)
{
    if (v.isBool() || v.isInt() || v.isInt64())
        return static_cast<juce::int64>(v);
    if (v.isString())
        return parseIntegerText(v.toString(), true);
    if (!v.isDouble())
        return std::nullopt;
    const double real = static_cast<double>(v);
    // 2^63 is exactly representable; anything from it on does not fit.
    if (!std::isfinite(real) || real >= 9223372036854775808.0 || real < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<juce::int64>(real);
}

} // namespace platform
