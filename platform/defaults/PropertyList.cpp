/*
 * Reading runs in stages: the raw text is checked for nesting, JUCE builds the element tree, and
 * parseDict and parseValue walk it, calling each other for nested containers. Both add to one
 * shared list of problems, and an empty result from parseValue means the reason is already listed
 * there, so its callers just leave the entry out. The where text grows on the way down into a path
 * such as a.b[2] that names the entry in messages.
 */
#include "platform/defaults/PropertyList.h"

#include "platform/defaults/NumberText.h"
#include "platform/text/XmlNesting.h"

#include <optional>

namespace platform {

namespace {
// Deep nesting in a hostile file must not exhaust the stack: values nest
// at most this deep, and the document, with the <plist> and the top <dict>
// around them, is refused whole before JUCE's parser recurses past that.
constexpr int maxDepth = 32;
constexpr int maxElementDepth = maxDepth + 2;

std::optional<double> parseReal(const juce::String& text)
{
    const auto trimmed = text.trim();
    // The character check turns away words such as nan and trailing text such as a unit, which a
    // lenient number reader could let through.
    if (trimmed.isEmpty() || !trimmed.containsOnly("0123456789+-.eE"))
        return std::nullopt;
    const double value = trimmed.getDoubleValue();
    // An exponent too large for a double must not reach the settings as infinity.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<juce::var> parseValue(const juce::XmlElement& element, const juce::String& where,
                                    juce::StringArray& problems, int depth);

juce::DynamicObject::Ptr parseDict(const juce::XmlElement& dict, const juce::String& where,
                                   juce::StringArray& problems, int depth)
{
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    for (auto* child = dict.getFirstChildElement(); child != nullptr; child = child->getNextElement()) {
        if (!child->hasTagName("key")) {
            problems.add(where + ": <" + child->getTagName() + "> where a <key> belongs");
            continue;
        }
        const auto key = child->getAllSubText();
        auto* valueElement = child->getNextElement();
        if (valueElement == nullptr || valueElement->hasTagName("key")) {
            problems.add(where + key + ": no value");
            // The loop stays on this key, so its next step reaches the following one: with key a,
            // key b, true, a is reported and b is still stored.
            continue;
        }
        // Steps onto the value even if it then fails to parse, so the loop goes on with the next
        // key. A repeated key takes its last readable value.
        child = valueElement;
        if (auto value = parseValue(*valueElement, where + key, problems, depth + 1))
            object->setProperty(key, *value);
    }
    return object;
}

std::optional<juce::var> parseValue(const juce::XmlElement& element, const juce::String& where,
                                    juce::StringArray& problems, int depth)
{
    if (depth > maxDepth) {
        problems.add(where + ": nested too deeply");
        return std::nullopt;
    }
    const auto tag = element.getTagName();
    const auto text = element.getAllSubText();
    if (tag == "true")
        return juce::var(true);
    if (tag == "false")
        return juce::var(false);
    if (tag == "string")
        return juce::var(text);
    if (tag == "integer") {
        if (auto value = parseIntegerText(text, false))
            return juce::var(*value);
        problems.add(where + ": \"" + text + "\" is not an integer");
        return std::nullopt;
    }
    if (tag == "real") {
        if (auto value = parseReal(text))
            return juce::var(*value);
        problems.add(where + ": \"" + text + "\" is not a number");
        return std::nullopt;
    }
    if (tag == "array") {
        juce::Array<juce::var> items;
        int index = 0;
        // The index counts elements in the file, including those left out, so messages point at
        // the source position while later items move down in the result.
        for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
            if (auto value = parseValue(*child, where + "[" + juce::String(index++) + "]", problems, depth + 1))
                items.add(*value);
        return juce::var(items);
    }
    // The depth goes on unchanged because parseDict adds one for the values it holds.
    if (tag == "dict")
        return juce::var(parseDict(element, where + ".", problems, depth).get());
    problems.add(where + ": unsupported <" + tag + ">");
    return std::nullopt;
}
} // namespace

PropertyList PropertyList::parse(const juce::String& xmlText)
{
    PropertyList list;
    if (!platform::xmlNestsWithin({xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8()}, maxElementDepth)) {
        list.problems.add("nested deeper than " + juce::String(maxElementDepth)
                          + " elements (or naming entities of its own); nothing was read");
        return list;
    }
    juce::XmlDocument document(xmlText);
    const auto root = document.getDocumentElement();
    if (root == nullptr) {
        list.problems.add("not XML: " + document.getLastParseError());
        return list;
    }
    // A bare dict as the root is accepted too. The pointer refers into the tree that root owns, so
    // root must outlive the walk.
    const auto* dict = root->hasTagName("plist") ? root->getFirstChildElement() : root.get();
    if (dict == nullptr || !dict->hasTagName("dict")) {
        list.problems.add("the property list holds no dictionary");
        return list;
    }
    const auto object = parseDict(*dict, {}, list.problems, 0);
    list.values = object->getProperties();
    return list;
}

PropertyList PropertyList::read(const juce::File& file)
{
    if (!file.existsAsFile()) {
        PropertyList list;
        list.problems.add(file.getFullPathName() + " does not exist");
        return list;
    }
    return parse(file.loadFileAsString());
}

} // namespace platform
