#include "installer/LiveFiles.h"

#include "platform/text/Utf8.h"
#include "platform/text/XmlNesting.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cctype>
#include <fstream>

namespace fs = std::filesystem;

namespace kestrava::foundation::live_files {
namespace {

constexpr std::uintmax_t maxVersionBytes = 4096;
// Library.cfg holds a few paths; JUCE's parser recurses once per nesting
// level, so a hostile file of deep nesting must never reach it.
constexpr int maxXmlDepth = 64;

} // namespace

std::optional<std::string> readBounded(const fs::path& file, std::uintmax_t maxBytes)
{
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || size > maxBytes)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    // The file may have grown since: one byte more than its size tells,
    // and never more than the bound.
    std::string bytes(static_cast<size_t>(size + 1), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto got = static_cast<std::uintmax_t>(in.gcount());
    if (got > size)
        return std::nullopt;
    bytes.resize(static_cast<size_t>(got));
    return bytes;
}

std::string readVersionText(const fs::path& file) { return readBounded(file, maxVersionBytes).value_or(""); }

std::optional<std::string> libraryProjectPath(const std::string& libraryCfg)
{
    if (!platform::isValidUtf8(libraryCfg) || !platform::xmlNestsWithin(libraryCfg, maxXmlDepth))
        return std::nullopt;
    const auto root = juce::XmlDocument::parse(juce::String::fromUTF8(libraryCfg.data(), int(libraryCfg.size())));
    if (root == nullptr)
        return std::nullopt;
    const juce::XmlElement* element = root.get();
    for (const char* tag : {"ContentLibrary", "UserLibrary", "LibraryProject", "ProjectPath"}) {
        element = element->getChildByName(tag);
        if (element == nullptr)
            return std::nullopt;
    }
    return element->getStringAttribute("Value").toStdString();
}

long long leadingInteger(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    long long value = 0;
    // Eighteen digits always fit; a longer number is no version anyone wrote.
    for (int digits = 0; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 18;
         ++i, ++digits)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

bool containsSurfaceName(const std::string& bytes, const std::string& asciiName)
{
    std::string pattern(2, '\0');
    for (const char c : asciiName) {
        pattern.push_back(c);
        pattern.push_back('\0');
    }
    return std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end()) != bytes.end();
}

} // namespace kestrava::foundation::live_files
