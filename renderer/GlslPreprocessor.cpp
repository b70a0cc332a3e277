#include "renderer/GlslPreprocessor.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace kestrava::lumaweave {

namespace {

bool startsWith(const std::string& text, size_t pos, const char* prefix)
{
    return text.compare(pos, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Passes spaces, tabs and block comments from pos up to `end`. Returns npos when
// a block comment does not close before `end`.
size_t skipBlanks(const std::string& text, size_t pos, size_t end)
{
    while (pos < end) {
        const char c = text[pos];
        if (c == ' ' || c == '\t') {
            ++pos;
        } else if (c == '/' && pos + 1 < end && text[pos + 1] == '*') {
            const size_t close = text.find("*/", pos + 2);
            if (close == std::string::npos || close + 2 > end)
                return std::string::npos;
            pos = close + 2;
        } else {
            break;
        }
    }
    return pos;
}

// The version of the first `#version` directive on a line that ends with a
// line feed; -1 when none. Block comments may run past the examined line.
long scanVersion(const std::string& source)
{
    size_t lineStart = 0;
    while (true) {
        const size_t lineFeed = source.find('\n', lineStart);
        if (lineFeed == std::string::npos)
            return -1;
        size_t pos = skipBlanks(source, lineStart, source.size());
        if (pos != std::string::npos && pos < source.size() && source[pos] == '#') {
            pos = skipBlanks(source, pos + 1, source.size());
            if (pos != std::string::npos && startsWith(source, pos, "version")) {
                pos = skipBlanks(source, pos + 7, source.size());
                if (pos != std::string::npos && pos < source.size() && source[pos] >= '0' && source[pos] <= '9')
                    return std::strtol(source.c_str() + pos, nullptr, 0);
            }
        }
        lineStart = lineFeed + 1;
    }
}

// The name of an include line, or false when the line is none.
bool parseInclude(const std::string& line, std::string& name)
{
    const size_t end = line.size();
    size_t pos = skipBlanks(line, 0, end);
    if (pos == std::string::npos || pos >= end || line[pos] != '#')
        return false;
    pos = skipBlanks(line, pos + 1, end);
    if (pos == std::string::npos || !startsWith(line, pos, "include"))
        return false;
    pos = skipBlanks(line, pos + 7, end);
    if (pos == std::string::npos || pos >= end || (line[pos] != '"' && line[pos] != '<'))
        return false;
    const size_t nameStart = pos + 1;
    const size_t close = line.find_first_of("\">", nameStart);
    if (close == std::string::npos)
        return false;
    name = line.substr(nameStart, close - nameStart);
    return name.find("//") == std::string::npos;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lineFeed = text.find('\n', start);
        if (lineFeed == std::string::npos)
            lineFeed = text.size();
        lines.push_back(text.substr(start, lineFeed - start));
        start = lineFeed + 1;
    }
    return lines;
}

struct Expansion {
    const GlslPreprocessor::IncludeMap& includes;
    // 3.30 changed `#line N` to name the next line N rather than N + 1.
    int lineAdjustment;
    std::vector<std::string> open;
    std::string out;

    // Lines are numbered on from `firstLine`: an included entry carries on the
    // numbering of the line that included it, at any depth.
    void expand(const std::string& text, long firstLine)
    {
        const std::vector<std::string> lines = splitLines(text);
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string name;
            if (!parseInclude(lines[i], name)) {
                out += lines[i];
                out += '\n';
                continue;
            }
            const auto entry = includes.find(name);
            if (entry == includes.end())
                throw std::runtime_error("Failed to find source in provided includes map for include: " + name);
            for (const auto& openName : open)
                if (openName == name)
                    throw std::runtime_error("Include cycle in provided includes map at include: " + name);
            const long lineNumber = firstLine + long(i);
            open.push_back(name);
            expand(entry->second, lineNumber);
            open.pop_back();
            out += "#line " + std::to_string(lineNumber + lineAdjustment) + " 0\n";
        }
    }
};

} // namespace

std::string GlslPreprocessor::process(const std::string& source, const IncludeMap& includes) const
{
    Expansion expansion{includes, scanVersion(source) >= 330 ? 1 : 0, {}, {}};
    expansion.expand(source, 1);
    return expansion.out;
}

const GlslPreprocessor& GlslPreprocessor::instance()
{
    static const GlslPreprocessor preprocessor;
    return preprocessor;
}

} // namespace kestrava::lumaweave
