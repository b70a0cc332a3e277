/*
 * Checks how GLSL sources have their includes expanded from a map held in memory. Each test walks
 * a table of small sources through run(), which hands them with the shared map to a fresh
 * preprocessor, and compares the whole output or the whole exception text. The tables also fix the
 * number in the #line directive that follows each included text, which depends on the #version of
 * the source.
 */
#include "renderer/GlslPreprocessor.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using kestrava::lumaweave::GlslPreprocessor;

// The entries are built for particular cases: b.glsl lacks a final line feed, the empty name is a
// valid key, loop.glsl and loop2.glsl include each other, and bad.glsl asks for a name that is
// absent here. Changing the line count of outer.glsl or deep.glsl shifts the expected #line
// numbers below.
const GlslPreprocessor::IncludeMap includes = {
    {"a.glsl", "A1\nA2\n"},
    {"b.glsl", "B1"},
    {"", "EMPTY\n"},
    {"outer.glsl", "O1\n#include \"a.glsl\"\nO3\n"},
    {"deep.glsl", "D1\nD2\n#include \"outer.glsl\"\nD4\n"},
    {"loop.glsl", "L1\n#include \"loop2.glsl\"\n"},
    {"loop2.glsl", "#include \"loop.glsl\"\n"},
    {"bad.glsl", "x\n#include \"x\"\n"},
};

std::string run(const std::string& source)
{
    return GlslPreprocessor().process(source, includes);
}

// The field expected holds the output text in the first test and the exception message in the
// second.
struct Case {
    const char* what;
    const char* source;
    const char* expected;
};

TEST(GlslPreprocessor, ExpandsIncludesWithLineDirectives)
{
    const Case cases[] = {
        {"version 150, include on line 2", "#version 150\n#include \"a.glsl\"\nmain\n",
         "#version 150\nA1\nA2\n#line 2 0\nmain\n"},
        {"version 330 counts the next line", "#version 330\nx\ny\nz\n#include \"a.glsl\"\nw\n",
         "#version 330\nx\ny\nz\nA1\nA2\n#line 6 0\nw\n"},
        {"no version, include on line 4", "x\ny\nz\n#include \"a.glsl\"\n", "x\ny\nz\nA1\nA2\n#line 4 0\n"},
        {"version after a comment and an empty line", "// c\n\n#version 330\n#include \"a.glsl\"\n",
         "// c\n\n#version 330\nA1\nA2\n#line 5 0\n"},
        {"two includes, each its own directive", "#version 150\n#include \"a.glsl\"\nx\n#include <b.glsl>\n",
         "#version 150\nA1\nA2\n#line 2 0\nx\nB1\n#line 4 0\n"},
        {"blanks, angle brackets and a trailing comment", "  # \t include  <a.glsl> // note\n",
         "A1\nA2\n#line 1 0\n"},
        {"a closed block comment before the #", "/* c */#include \"a.glsl\"\n", "A1\nA2\n#line 1 0\n"},
        {"mixed delimiters close at the first quote or >", "#include <a.glsl\"\n#include \"b.glsl>\n",
         "A1\nA2\n#line 1 0\nB1\n#line 2 0\n"},
        {"an empty name", "#include \"\"\n", "EMPTY\n#line 1 0\n"},
        {"two slashes in the name: no include", "#include \"a//b\"\n", "#include \"a//b\"\n"},
        {"unterminated name: no include", "#include \"a.glsl\n", "#include \"a.glsl\n"},
        {"block comment left open on the line: no include", "/* #include \"a.glsl\"\n*/\n",
         "/* #include \"a.glsl\"\n*/\n"},
        {"inside a block comment spanning lines: still expanded", "/* x\n#include \"a.glsl\" */\n",
         "/* x\nA1\nA2\n#line 2 0\n"},
        {"line comment first: no include", "// #include \"a.glsl\"\n", "// #include \"a.glsl\"\n"},
        {"last line without line feed gets one", "#version 150\nx", "#version 150\nx\n"},
        {"empty source", "", ""},
        {"final version line without line feed is not found", "#include \"a.glsl\"\n#version 330",
         "A1\nA2\n#line 1 0\n#version 330\n"},
        {"version read as a C literal (0x14a = 330)", "#version 0x14a\n#include \"a.glsl\"\n",
         "#version 0x14a\nA1\nA2\n#line 3 0\n"},
        {"version keyword is a prefix test", "#versionx 330\n#version330\n#include \"a.glsl\"\n",
         "#versionx 330\n#version330\nA1\nA2\n#line 4 0\n"},
        {"version behind a block comment closing on a later line", "/* a\nb */ #version 330\n#include \"a.glsl\"\n",
         "/* a\nb */ #version 330\nA1\nA2\n#line 4 0\n"},
        // Nested entries carry on the numbering of the line that included them.
        {"nested include", "#version 150\n#include \"outer.glsl\"\nend\n",
         "#version 150\nO1\nA1\nA2\n#line 3 0\nO3\n#line 2 0\nend\n"},
        {"twice nested, version 330", "#version 330\nx\n#include \"deep.glsl\"\n",
         "#version 330\nx\nD1\nD2\nO1\nA1\nA2\n#line 7 0\nO3\n#line 6 0\nD4\n#line 4 0\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.source), c.expected) << c.what;
}

TEST(GlslPreprocessor, MissingOrCyclicIncludesThrow)
{
    const Case cases[] = {
        {"missing at top level", "#include \"nope.glsl\"\n",
         "Failed to find source in provided includes map for include: nope.glsl"},
        {"missing inside an entry", "#include \"bad.glsl\"\n", "Failed to find source in provided includes map for include: x"},
        {"cycle", "#include \"loop.glsl\"\n", "Include cycle in provided includes map at include: loop.glsl"},
    };
    for (const auto& c : cases) {
        // Getting past run() means nothing was thrown, which is recorded as a failure without
        // ending the loop. The cycle message names loop.glsl, the entry reached for the second
        // time by way of loop2.glsl.
        try {
            run(c.source);
            ADD_FAILURE() << c.what << ": nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.expected) << c.what;
        }
    }
}

} // namespace
