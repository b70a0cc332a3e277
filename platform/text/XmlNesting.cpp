#include "platform/text/XmlNesting.h"

#include <algorithm>

namespace platform {

namespace {

// Each step mirrors the juce::XmlDocument function of the same name, down to
// where it lets the input pointer stop after an error: a scan that read a
// single character differently from JUCE could count a level JUCE does not
// open, or miss one it does.
class NestingScan {
public:
    NestingScan(std::string_view text, int limit) : text(text.substr(0, text.find('\0'))), limit(limit)
    {
        if (this->text.substr(0, 3) == "\xEF\xBB\xBF")
            this->text.remove_prefix(3);
    }

    bool run()
    {
        if (text.empty() || !parseHeader() || !parseDTD())
            return true; // JUCE builds nothing
        // Inside the document element: every iteration is one of
        // readChildElements, at `depth` open elements.
        int depth = 0;
        if (readNextElement(depth) != Element::withChildren)
            return verdict();
        while (depth > 0 && !stopped) {
            const size_t beforeWhitespace = at;
            skipNextWhiteSpace(false);
            if (outOfData)
                break;
            if (peek() == '<') {
                if (peek(1) == '/') { // the close tag, as far as its '>'
                    const size_t close = text.find('>', at);
                    if (close != std::string_view::npos)
                        at = close + 1;
                    --depth;
                } else if (peek(1) == '!' && text.compare(at + 2, 7, "[CDATA[") == 0) {
                    if (!skipPast("]]>", at + 9))
                        break;
                } else if (readNextElement(depth) == Element::none) {
                    --depth; // the parent's reading ends there
                }
            } else {
                at = beforeWhitespace;
                readCharacters();
                // Text after a processing instruction: JUCE skips the
                // instruction, steps back to it for the text and reads
                // nothing, then starts over, for ever.
                if (at == beforeWhitespace && !stopped)
                    unsure = stopped = true;
            }
        }
        return verdict();
    }

private:
    bool verdict() const { return !tooDeep && !unsure; }

    char peek(size_t ahead = 0) const { return at + ahead < text.size() ? text[at + ahead] : '\0'; }

    static bool isSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }
    static bool isIdentifierChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
            || c == ':' || c == '.';
    }
    static bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

    // Moves past `marker`, searched from `from`; at the text's end, JUCE has
    // run out of data and builds no further element.
    bool skipPast(std::string_view marker, size_t from)
    {
        const size_t found = from <= text.size() ? text.find(marker, from) : std::string_view::npos;
        if (found == std::string_view::npos) {
            outOfData = stopped = true;
            return false;
        }
        at = found + marker.size();
        return true;
    }

    size_t endOfToken(size_t from) const
    {
        while (from < text.size() && isIdentifierChar(text[from]))
            ++from;
        return from;
    }

    // Whitespace, comments and processing instructions. Inside a tag
    // (`inTag`), JUCE asks the locale whether a non-ASCII character is
    // whitespace or part of a name: no answer here is safe.
    void skipNextWhiteSpace(bool inTag)
    {
        for (;;) {
            while (at < text.size() && isSpace(text[at]))
                ++at;
            if (at >= text.size()) {
                outOfData = true;
                return;
            }
            if (inTag && !isAscii(text[at]))
                unsure = stopped = true;
            if (text[at] == '<' && peek(1) == '!' && peek(2) == '-' && peek(3) == '-') {
                if (!skipPast("-->", at + 4))
                    return;
                continue;
            }
            if (text[at] == '<' && peek(1) == '?') {
                if (!skipPast("?>", at + 2))
                    return;
                continue;
            }
            return;
        }
    }

    bool parseHeader()
    {
        skipNextWhiteSpace(false);
        if (text.compare(at, 5, "<?xml") == 0) {
            const size_t end = text.find("?>", at);
            if (end == std::string_view::npos)
                return false;
            at = end + 2;
            skipNextWhiteSpace(false);
        }
        return true;
    }

    // JUCE counts every '<' and '>' up to the DOCTYPE's end, quoted or not.
    bool parseDTD()
    {
        if (text.compare(at, 9, "<!DOCTYPE") != 0)
            return true;
        at += 9;
        for (int open = 1; open > 0; ++at) {
            if (at >= text.size())
                return false;
            open += text[at] == '<' ? 1 : text[at] == '>' ? -1 : 0;
        }
        return true;
    }

    enum class Element { none, childless, withChildren };

    // The start tag and its attributes. An element whose children follow is
    // counted in `depth`; one cut short by an error is made all the same.
    Element readNextElement(int& depth)
    {
        skipNextWhiteSpace(true);
        if (outOfData || stopped || peek() != '<')
            return Element::none;
        ++at;
        size_t end = endOfToken(at);
        if (end == at) {
            skipNextWhiteSpace(true);
            end = endOfToken(at);
            if (end == at || stopped)
                return Element::none; // no tag name
        }
        if (depth + 1 > limit) {
            tooDeep = stopped = true;
            return Element::none;
        }
        if (end < text.size() && !isAscii(text[end])) {
            unsure = stopped = true;
            return Element::none;
        }
        at = end;
        for (;;) {
            skipNextWhiteSpace(true);
            if (stopped)
                return Element::none;
            const char c = peek();
            if (c == '/' && peek(1) == '>') {
                at += 2;
                return Element::childless;
            }
            if (c == '>') {
                ++at;
                ++depth;
                return Element::withChildren;
            }
            if (!isIdentifierChar(c))
                return Element::childless; // an illegal character
            at = endOfToken(at);
            skipNextWhiteSpace(true);
            if (stopped || outOfData || text[at++] != '=')
                return Element::childless;
            skipNextWhiteSpace(true);
            if (stopped || (peek() != '"' && peek() != '\''))
                return Element::childless;
            readQuotedString();
            if (stopped)
                return Element::none;
        }
    }

    // One character, or one reference, of a value or of text; false at the
    // text's end or once the verdict is known.
    bool readCharacter()
    {
        if (peek() == '\0') {
            outOfData = stopped = true;
            return false;
        }
        if (peek() == '&')
            readEntity();
        else
            ++at;
        return !stopped;
    }

    void readQuotedString()
    {
        const char quote = text[at++];
        while (peek() != quote)
            if (!readCharacter())
                return;
        ++at;
    }

    // A character block between tags: comments inside it are skipped, any
    // other '<' ends it.
    void readCharacters()
    {
        for (;;) {
            if (peek() == '<') {
                if (peek(1) != '!' || peek(2) != '-' || peek(3) != '-' || !skipPast("-->", at + 4))
                    return;
            } else if (!readCharacter()) {
                return;
            }
        }
    }

    bool startsWithIgnoringCase(std::string_view word) const
    {
        if (text.size() - at < word.size())
            return false;
        return std::equal(word.begin(), word.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                          [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b); });
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
            return 10 + (c | 0x20) - 'a';
        return -1;
    }

    void readEntity()
    {
        ++at;
        for (std::string_view name : {"amp;", "quot;", "apos;", "lt;", "gt;"}) {
            if (startsWithIgnoringCase(name)) {
                at += name.size();
                return;
            }
        }
        if (peek() != '#') {
            // A named entity: JUCE looks it up in the DOCTYPE and parses a
            // value that starts with '<' as elements, entities within again.
            unsure = stopped = true;
            return;
        }
        ++at;
        if (peek() == 'x' || peek() == 'X') {
            ++at;
            for (int digits = 0; peek() != ';'; ++at)
                if (hexDigit(peek()) < 0 || ++digits > 8)
                    break;
            if (peek() == '\0') {
                // JUCE steps over the end of the text and reads on past it.
                unsure = stopped = true;
                return;
            }
            ++at;
        } else if (peek() >= '0' && peek() <= '9') {
            for (int digits = 0;; ++at) {
                if (peek() == '\0')
                    return;
                if (peek() == ';' || ++digits > 12)
                    break;
            }
            ++at;
        }
    }

    std::string_view text;
    const int limit;
    size_t at = 0;
    bool outOfData = false; // as JUCE's flag: no further element is made
    bool stopped = false;   // the verdict is known
    bool tooDeep = false;
    bool unsure = false;
};

} // namespace

bool xmlNestsWithin(std::string_view text, int limit) { return NestingScan(text, limit).run(); }

} // namespace platform
