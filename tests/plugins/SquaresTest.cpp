// The note grid drawn on the GPU and compared with rectangles worked out by
// hand: where each note's rectangle lies in the grid, the opacity and size
// its envelopes give at chosen beats, and notes a device may send that must
// still give finite pictures whose squares end.
#include "plugins/Squares.h"
#include "tests/plugins/PluginGlTest.h"

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

using kestrava::foundation::live::DeviceParam;
using kestrava::foundation::live::Note;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::Fbo;
using renderer_testing::nearVec;
using renderer_testing::operator<<;

namespace {

using Settings = std::vector<std::pair<std::string, juce::var>>;

// Pixels from the top left, as the grid counts them.
struct Rect {
    // The right and bottom edges are exclusive, so {4, 4, 8, 8} covers the pixels from 4 to 7 in
    // both directions.
    int x1, y1, x2, y2;
    float alpha = 1.0f;
};

// These sides divide evenly in the grids used below: four columns are 4 pixels wide, two are 8,
// and two rows are 4 high. Expected edges therefore fall on whole pixels.
const ivec2 size{16, 8};
constexpr float tempo = 120.0f;

// A transport running at 120 BPM since time 0: beat b is b / 2 seconds.
TransportState at(float beat) { return TransportState(beat, tempo, beat * 0.5, true); }
std::shared_ptr<Note> note(int32_t number, int32_t velocity, float beat)
{
    // The note carries a transport of its own, dated at the beat it is struck or released.
    // Velocity 0 makes it a note-off.
    return std::make_shared<Note>(number, velocity, at(beat));
}

class SquaresTest : public plugin_testing::PluginGlTest {
protected:
    void SetUp() override
    {
        PluginGlTest::SetUp();
        squares = std::make_shared<Squares>();
        // A float target keeps the opacities exact enough for the 1e-3 tolerance in expectPicture;
        // 8-bit steps of 1/255, about 0.004, would be too coarse.
        output = renderer->CreateFloatFbo(size);
    }
    void TearDown() override
    {
        // Both are let go before the base class takes down what its SetUp made, as output came
        // from its renderer.
        squares.reset();
        output.reset();
        PluginGlTest::TearDown();
    }

    void set(const Settings& settings)
    {
        // Settings that are not named keep their values from earlier calls, which lets a test
        // change the grid under a held square. A name the plugin refuses fails here instead of
        // leaving an old value in force unnoticed.
        for (const auto& [name, value] : settings) {
            auto param = std::make_shared<DeviceParam>(juce::String(name));
            param->values = {value};
            EXPECT_TRUE(squares->setParameter(juce::String(name), param)) << name;
        }
    }
    // One frame as the compositor runs it: the target cleared, the notes due.
    std::vector<vec4> frame(const TransportState& transport, const Squares::NoteList& notes = {})
    {
        // Without the clear, a square drawn in the frame before would still show where a test
        // expects none.
        output->clear();
        // The list is set even when it is empty, so the notes named are those due in this frame.
        squares->setNotes(notes);
        squares->process(transport, output, {});
        return floatPixels(output);
    }

    // White rectangles, later ones replacing earlier ones, each pixel as the
    // polygon drawing leaves it: (alpha, alpha, alpha, alpha squared).
    static std::vector<vec4> expected(const std::vector<Rect>& rects)
    {
        std::vector<vec4> pixels(size_t(size.x * size.y));
        // Rows are stored from the bottom up: the pixel at (4, 0) has index (8 - 1 - 0) * 16 + 4 =
        // 116. Parts of a rectangle outside the picture are cut off. An opacity of 0.5 leaves
        // (0.5, 0.5, 0.5, 0.25).
        for (const Rect& r : rects)
            for (int y = std::max(r.y1, 0); y < std::min(r.y2, size.y); ++y)
                for (int x = std::max(r.x1, 0); x < std::min(r.x2, size.x); ++x)
                    pixels[size_t((size.y - 1 - y) * size.x + x)] = {r.alpha, r.alpha, r.alpha, r.alpha * r.alpha};
        return pixels;
    }
    static void expectPicture(const std::vector<vec4>& got, const std::vector<Rect>& rects, const std::string& what)
    {
        const auto want = expected(rects);
        for (size_t i = 0; i < got.size(); ++i)
            if (!nearVec(got[i], want[i], 1e-3f)) {
                // Turns the index back into grid coordinates: 116 is column 116 % 16 = 4 and row 8
                // - 1 - 7 = 0.
                ADD_FAILURE() << what << ": pixel " << i % size_t(size.x) << "," << size.y - 1 - int(i / size_t(size.x))
                              << " from the top left is " << got[i] << ", expected " << want[i];
                // One misplaced rectangle can make dozens of pixels differ, so the first one is
                // reported and the rest are passed over.
                return;
            }
    }

    // The same plugin lives through a whole test unless the test replaces it, so what a frame
    // shows depends on the notes given to earlier frames.
    std::shared_ptr<Squares> squares;
    std::shared_ptr<Fbo> output;
};

// The settings are changes to the base layout that the test writes first. Empty rects mean a blank
// picture.
struct GridCase {
    const char* name;
    Settings settings;
    std::vector<int32_t> notes;
    std::vector<Rect> rects;
};

// The distance from the note offset gives the cell, counted along the columns and then down the
// rows: 65 - 60 = 5 in a grid of four columns is column 1 of row 1, so x runs from 4 to 8 and y
// from 4 to 8.
TEST_F(SquaresTest, EachNoteLightsItsCell)
{
    // Subtracting this offset from note 0 gives 2^31, one more than an int32_t can hold, so the
    // case covers a distance that does not fit the type.
    const int32_t lowest = std::numeric_limits<int32_t>::lowest();
    // A reduced size is centred in its cell: half of an 8-pixel column leaves 2 pixels free on
    // both sides, giving 2 to 6, and half of the second row, 4 to 8, gives 5 to 7.
    const std::vector<GridCase> cases{
        {"defaults: note 60 fills the picture", {}, {60}, {{0, 0, 16, 8}}},
        {"defaults: other notes lie outside", {}, {59, 61, 127}, {}},
        {"4 x 2: note 65 is column 1 of row 1, note 59 just left of the picture",
         {{"columns", 4}, {"rows", 2}},
         {65, 59},
         {{4, 4, 8, 8}}},
        {"width 50 % of 8-pixel cells: 4 pixels, centred",
         {{"columns", 2}, {"width", 50.0}},
         {60, 61},
         {{2, 0, 6, 8}, {10, 0, 14, 8}}},
        {"height 50 % in the second row", {{"rows", 2}, {"height", 50.0}}, {61}, {{0, 5, 16, 7}}},
        {"the offset moves the first cell", {{"columns", 4}, {"noteoffset", 36}}, {36, 39}, {{0, 0, 4, 8}, {12, 0, 16, 8}}},
        {"fewer than one row or column count as one", {{"rows", 0}, {"columns", -3}}, {60}, {{0, 0, 16, 8}}},
        {"an offset at the end of the int range puts notes far off", {{"noteoffset", lowest}}, {0, 127}, {}},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the squares still held from the case before; the layout is then written out in
        // full so that no column or row count carries over.
        squares->reset();
        set({{"rows", 1}, {"columns", 1}, {"width", 100.0}, {"height", 100.0}, {"noteoffset", 60}});
        set(c.settings);
        Squares::NoteList notes;
        for (int32_t n : c.notes)
            notes.push_back(note(n, 100, 0.0f));
        // The notes have velocity 100, yet the rectangles expect opacity 1: with the opacity
        // envelope off, velocity does not dim a square.
        expectPicture(frame(at(0.0f), notes), c.rects, c.name);
    }
}

// A chord of three cells with the opacity envelope on (attack 1 beat, release
// 2 beats): the ramp up, the hold at the velocity's level, two notes released
// at beat 2 and gone once their release has run.
TEST_F(SquaresTest, AChordFollowsItsOpacityEnvelope)
{
    set({{"columns", 4}, {"opacityEnabled", 1}, {"attack", 1.0}, {"release", 2.0}});
    const float v64 = 64.0f / 127.0f;
    // Notes 60, 62 and 63 are columns 0, 2 and 3. Column 1 gets no note and has to stay empty
    // throughout.
    struct Step {
        float beat;
        Squares::NoteList notes;
        float a60, a62, a63; // -1: no square
        size_t sounding;
    };
    // The steps build on each other and must stay in this order. At beat 3 the release of 2 beats
    // is half done, so note 62 is at 0.5 * 64 / 127, about 0.252.
    const std::vector<Step> steps{
        {0.0f, {note(60, 127, 0), note(62, 64, 0), note(63, 127, 0)}, 0.0f, 0.0f, 0.0f, 3},
        {0.5f, {}, 0.5f, 0.5f * v64, 0.5f, 3},
        {1.5f, {}, 1.0f, v64, 1.0f, 3},
        {2.0f, {note(60, 0, 2), note(62, 0, 2)}, 1.0f, v64, 1.0f, 3},
        {3.0f, {}, 0.5f, 0.5f * v64, 1.0f, 3},
        {4.0f, {}, 0.0f, 0.0f, 1.0f, 1}, // drawn one last time as they finish
        {4.5f, {}, -1.0f, -1.0f, 1.0f, 1},
    };
    for (const Step& step : steps) {
        const std::string what = "beat " + std::to_string(step.beat);
        const auto got = frame(at(step.beat), step.notes);
        std::vector<Rect> rects;
        // An opacity of 0 still adds a rectangle, but one that writes zeros; the count of sounding
        // squares below is what tells a silent square from one that is gone.
        if (step.a60 >= 0)
            rects.push_back({0, 0, 4, 8, step.a60});
        if (step.a62 >= 0)
            rects.push_back({8, 0, 12, 8, step.a62});
        // Note 63 gets no note-off, so its square is expected in every step.
        rects.push_back({12, 0, 16, 8, step.a63});
        expectPicture(got, rects, what);
        EXPECT_EQ(squares->soundingSquares(), step.sounding) << what;
    }
}

// Directions 0, 1 and 2 shrink the width, the height and both; 7 stands for a value outside these
// and leaves the cell at full size.
struct ScaleCase {
    int32_t direction;
    Rect rect; // half a beat into a 1-beat scale attack at velocity 127
};

TEST_F(SquaresTest, TheScaleEnvelopeShrinksTheChosenSidesAroundTheCellCentre)
{
    // At half scale the 16-pixel width becomes 8, centred at 4 to 12, and the 8-pixel height
    // becomes 4, at 2 to 6.
    for (const ScaleCase& c : {ScaleCase{0, {4, 0, 12, 8}}, ScaleCase{1, {0, 2, 16, 6}}, ScaleCase{2, {4, 2, 12, 6}},
                               ScaleCase{7, {0, 0, 16, 8}}}) {
        SCOPED_TRACE("direction " + std::to_string(c.direction));
        squares->reset();
        set({{"scaleEnabled", 1}, {"scaleattack", 1.0}, {"scaleDirection", c.direction}});
        // This frame starts the square at beat 0; its picture is not checked.
        frame(at(0.0f), {note(60, 127, 0)});
        expectPicture(frame(at(0.5f)), {c.rect}, "half-way through the attack");
    }
}

TEST_F(SquaresTest, HeldSquaresFollowTheGridButKeepTheirSize)
{
    set({{"columns", 2}});
    frame(at(0.0f), {note(61, 100, 0)});
    // A note-off for a note that has no square changes nothing.
    expectPicture(frame(at(0.5f), {note(62, 0, 0.5f)}), {{8, 0, 16, 8}}, "two columns");
    set({{"columns", 4}});
    // With four columns the cell of note 61 is 4 to 8, with its centre at 6. The square keeps its
    // width of 8 around that centre and so reaches from 2 to 10, over its neighbours.
    expectPicture(frame(at(1.0f)), {{2, 0, 10, 8}}, "four columns, 8 pixels wide as at its note-on");
    set({{"columns", 1}});
    expectPicture(frame(at(1.5f)), {}, "one column: note 61 is past the first cell");
    // The square is out of the picture but still held, so its note-off has something to end.
    frame(at(2.0f), {note(61, 0, 2.0f)});
    EXPECT_EQ(squares->soundingSquares(), 0u) << "with both envelopes off a note-off ends the square";
}

TEST_F(SquaresTest, ARetriggeredNoteStartsAgainFromNothing)
{
    set({{"opacityEnabled", 1}, {"attack", 1.0}, {"release", 2.0}});
    frame(at(0.0f), {note(60, 127, 0)});
    // The attack has just run its full beat, so the release starts from opacity 1 and is at 0.5
    // one beat later.
    frame(at(1.0f), {note(60, 0, 1.0f)});
    expectPicture(frame(at(2.0f)), {{0, 0, 16, 8, 0.5f}}, "half-way through the release");
    frame(at(2.0f), {note(60, 127, 2.0f)});
    // A new attack that carried on from the 0.5 left by the release would be brighter than 0.5
    // here.
    expectPicture(frame(at(2.5f)), {{0, 0, 16, 8, 0.5f}}, "half-way through the new attack, from 0");
}

// Notes and settings a device may send: every picture stays finite and every
// square is gone a few beats after its note-off.
struct HostileCase {
    const char* name;
    Settings settings;
    // The float is the beat of the frame that hands the note over. It is separate from the date
    // inside the note, which may be NaN or far ahead.
    std::vector<std::pair<float, std::shared_ptr<Note>>> notes; // at beat
};

TEST_F(SquaresTest, AnyNotesAndSettingsGiveFiniteSquaresThatEnd)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A note whose transport stands still at beat 0, so that its time in seconds can be chosen
    // freely.
    const auto stopped = [](int32_t number, int32_t velocity, double time) {
        return std::make_shared<Note>(number, velocity, TransportState(0.0f, tempo, time, false));
    };
    const std::vector<HostileCase> cases{
        {"note-off before the attack ends",
         {{"opacityEnabled", 1}, {"attack", 4.0}, {"release", 1.0}},
         {{0.0f, note(60, 127, 0)}, {1.0f, note(60, 0, 1)}}},
        {"overlapping notes of one pitch, one note-off",
         {{"opacityEnabled", 1}, {"scaleEnabled", 1}, {"attack", 1.0}, {"release", 1.0}},
         {{0.0f, note(60, 127, 0)}, {0.5f, note(60, 90, 0.5f)}, {1.0f, note(60, 0, 1)}}},
        {"a note-on of velocity 0 is a note-off", {{"opacityEnabled", 1}, {"release", 1.0}}, {{0.0f, note(60, 0, 0)}}},
        {"negative velocities and numbers outside MIDI are ignored",
         {},
         {{0.0f, note(60, -5, 0)}, {0.0f, note(128, 100, 0)}, {0.0f, note(-1, 100, 0)}}},
        {"zero lengths", {{"opacityEnabled", 1}, {"scaleEnabled", 1}}, {{0.0f, note(60, 127, 0)}, {1.0f, note(60, 0, 1)}}},
        {"NaN and negative lengths",
         {{"opacityEnabled", 1}, {"scaleEnabled", 1}, {"attack", nan}, {"release", -3.0}, {"scaleattack", -1.0},
          {"scalerelease", nan}},
         {{0.0f, note(60, 127, 0)}, {1.0f, note(60, 0, 1)}}},
        {"velocity above 127", {{"opacityEnabled", 1}, {"release", 1.0}}, {{0.0f, note(60, 100000, 0)}, {1.0f, note(60, 0, 1)}}},
        {"stopped-transport note-off dated NaN",
         {{"opacityEnabled", 1}, {"release", 1.0}},
         {{0.0f, stopped(60, 127, 0.0)}, {1.0f, stopped(60, 0, nan)}}},
        {"stopped-transport note-off dated far ahead",
         {{"opacityEnabled", 1}, {"release", 1.0}},
         {{0.0f, stopped(60, 127, 0.0)}, {1.0f, stopped(60, 0, 1.0e12)}}},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new plugin instead of a reset, so a case that leaves a setting out gets its default
        // and not the value of the case before.
        squares = std::make_shared<Squares>();
        set(c.settings);
        // Steps of 0.25 are exact in binary, so comparing when == beat below finds the notes at 0,
        // 0.5 and 1 without a tolerance.
        for (float beat = 0.0f; beat <= 8.0f; beat += 0.25f) {
            Squares::NoteList due;
            for (const auto& [when, n] : c.notes)
                if (when == beat)
                    due.push_back(n);
            for (const vec4& p : frame(at(beat), due))
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.w) && p.w >= 0.0f && p.w <= 1.0f) << "beat " << beat;
        }
        // The last note-offs are handed over at beat 1 and the longest valid release is 1 beat, so
        // by beat 8 nothing may be left.
        EXPECT_EQ(squares->soundingSquares(), 0u);
    }
}

// Notes of every number, never released: the store stays at the MIDI range.
TEST_F(SquaresTest, ThousandsOfHeldNotesKeepAtMostOneSquarePerMidiNote)
{
    // The fixed seed gives the same sequence of random numbers on each run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> number(-100000, 100000);
    // Every third note takes n % 128. As 3 and 128 share no factor, these reach all 128 MIDI
    // numbers within a batch, and later batches strike them again while they are held. The others
    // are spread so widely that few are MIDI numbers.
    for (int batch = 0; batch < 10; ++batch) {
        Squares::NoteList notes;
        for (int n = 0; n < 1000; ++n)
            notes.push_back(note(n % 3 == 0 ? n % 128 : number(random), 100, float(batch)));
        frame(at(float(batch)), notes);
    }
    EXPECT_LE(squares->soundingSquares(), 128u);
    squares->reset();
    EXPECT_EQ(squares->soundingSquares(), 0u);
}

TEST_F(SquaresTest, OnlyItsOwnParametersAreTaken)
{
    auto param = std::make_shared<DeviceParam>("decay");
    param->values = {1.0};
    EXPECT_FALSE(squares->setParameter("decay", param));
    // The other tests set "rows" with success, so this refusal shows that names are matched by
    // case.
    EXPECT_FALSE(squares->setParameter("Rows", param));
    EXPECT_EQ(squares->getTypeName(), "P7Squares");
}

} // namespace
