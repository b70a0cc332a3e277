/*
 * Turns note events into white rectangles and draws them frame by frame. Each render first applies
 * the incoming notes to a map keyed by note number, then draws the squares in it and erases the
 * finished ones. A note-on copies sizes, switches and envelope times out of the held settings, so
 * a later change to those reaches only later notes. A note-off keeps the square and only swaps the
 * event its envelopes follow; isFinished decides when it goes.
 */
#include "plugins/Squares.h"

#include "plugins/InstrumentNotes.h"

#include <algorithm>
#include <limits>

using kestrava::foundation::live::Note;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::Fbo;

namespace {

// Leaves the counts without an upper limit. The lower limit of 1 matters because render and cellOf
// divide by them.
constexpr float unbounded = std::numeric_limits<float>::infinity();

// A grid needs at least one row and one column; fewer are taken as one.
// Envelope times are beats; the cell's width and height are sent in percent.
constexpr plugin_params::Spec parameters[] = {
    plugin_params::integer("rows", 1).within(1.0f, unbounded),
    plugin_params::integer("columns", 1).within(1.0f, unbounded),
    plugin_params::number("width", 1.0f).percent(),
    plugin_params::number("height", 1.0f).percent(),
    plugin_params::integer("noteoffset", 60),
    plugin_params::number("attack"),
    plugin_params::number("release"),
    plugin_params::flagOne("opacityEnabled"),
    plugin_params::number("scaleattack"),
    plugin_params::number("scalerelease"),
    plugin_params::flagOne("scaleEnabled"),
    plugin_params::integer("scaleDirection", 2),
};

// Positions in the table above, looked up by name at compile time, so its rows can move without
// changes to the code that reads them.
constexpr size_t Rows = plugin_params::row(parameters, "rows");
constexpr size_t Columns = plugin_params::row(parameters, "columns");
constexpr size_t Width = plugin_params::row(parameters, "width");
constexpr size_t Height = plugin_params::row(parameters, "height");
constexpr size_t NoteOffset = plugin_params::row(parameters, "noteoffset");
constexpr size_t Attack = plugin_params::row(parameters, "attack");
constexpr size_t Release = plugin_params::row(parameters, "release");
constexpr size_t OpacityEnabled = plugin_params::row(parameters, "opacityEnabled");
constexpr size_t ScaleAttack = plugin_params::row(parameters, "scaleattack");
constexpr size_t ScaleRelease = plugin_params::row(parameters, "scalerelease");
constexpr size_t ScaleEnabled = plugin_params::row(parameters, "scaleEnabled");
constexpr size_t ScaleAxes = plugin_params::row(parameters, "scaleDirection");

} // namespace

Squares::Squares() : Instrument(parameters) {}

void Squares::reset() { squares.clear(); }

void Squares::render(NoteList notes, const TransportState& transport, std::shared_ptr<Fbo> output, const ImageMap&)
{
    const vec2 size{float(output->getWidth()), float(output->getHeight())};
    const vec2 cellSize{size.x / float(held().integer(Columns)), size.y / float(held().integer(Rows))};

    for (const auto& received : notes) {
        // Velocity 0 must pass, since it is the note-off; only negative velocities and numbers
        // that are not MIDI notes are dropped.
        if (!instrument_notes::isMidiNote(received->noteNumber) || received->velocity < 0)
            continue;
        const auto note = instrument_notes::datedNote(received, transport);
        if (note->velocity > 0)
            noteOn(note, cellSize);
        else
            noteOff(note);
    }

    // Drawn one last time in the frame in which it finishes.
    for (auto it = squares.begin(); it != squares.end();) {
        draw(it->first, it->second, transport, output, cellSize);
        // Tested after the draw, so a note whose note-on and note-off arrive in the same frame
        // still reaches draw once.
        if (isFinished(it->second, transport))
            it = squares.erase(it);
        else
            ++it;
    }
}

void Squares::noteOn(const std::shared_ptr<Note>& note, const vec2& cellSize)
{
    // A retriggered note starts again from level 0: a new square in place of the old.
    Square& square = squares[note->noteNumber] = Square{};
    square.note = note;
    const plugin_params::ParameterSet& p = held();
    square.opacityEnabled = p.flag(OpacityEnabled);
    square.scaleEnabled = p.flag(ScaleEnabled);
    square.scaleDirection = p.integer(ScaleAxes);
    // On an output 1920 pixels wide with 4 columns a cell is 480 pixels, and a held width of 0.5
    // makes the square 240.
    square.width = cellSize.x * p.number(Width);
    square.height = cellSize.y * p.number(Height);
    // With no decay and a sustain of 1 the level stays at its peak from the end of the attack
    // until the note-off.
    const auto shape = [&note](kestrava::foundation::Adsr& envelope, float attackBeats, float releaseBeats) {
        envelope.setNote(note);
        envelope.attack = attackBeats;
        envelope.decay = 0.0f;
        envelope.sustain = 1.0f;
        envelope.release = releaseBeats;
    };
    shape(square.opacity, p.number(Attack), p.number(Release));
    shape(square.scale, p.number(ScaleAttack), p.number(ScaleRelease));
}

// A note-off without a square, for example after reset, is ignored. Both envelopes and the square
// itself take the new event, because isFinished reads the square's own note when both envelopes
// are off.
void Squares::noteOff(const std::shared_ptr<Note>& note)
{
    const auto found = squares.find(note->noteNumber);
    if (found == squares.end())
        return;
    found->second.opacity.setNote(note);
    found->second.scale.setNote(note);
    found->second.note = note;
}

// Counts cells row by row from the offset. With 4 columns and offset 60, note 66 has index 6 and
// lands in column 2 of row 1. Division rounds towards zero, so note 59 gives column -1 of row 0
// and note 56 column 0 of row -1, both off the picture.
void Squares::cellOf(int32_t noteNumber, int64_t& column, int64_t& row) const
{
    // In 64 bits: the offset is any int32 the device sends.
    const int64_t index = int64_t(noteNumber) - int64_t(held().integer(NoteOffset));
    const int64_t columns = held().integer(Columns);
    column = index % columns;
    row = index / columns;
}

void Squares::draw(int32_t noteNumber, const Square& square, const TransportState& transport,
                   const std::shared_ptr<Fbo>& output, const vec2& cellSize)
{
    const float opacityLevel = square.opacity.getValue(transport);
    const float scaleLevel = square.scale.getValue(transport);
    float w = square.width, h = square.height;
    // A direction other than the three named ones leaves both sides at full size.
    if (square.scaleEnabled) {
        if (square.scaleDirection == WidthOnly || square.scaleDirection == Both)
            w *= scaleLevel;
        if (square.scaleDirection == HeightOnly || square.scaleDirection == Both)
            h *= scaleLevel;
    }
    int64_t column = 0, row = 0;
    cellOf(noteNumber, column, row);

    // Pixels from the top left, then clip coordinates with row 0 at the top.
    const float x1 = float(column) * cellSize.x + (cellSize.x - w) * 0.5f;
    // Half of the spare space goes on either side: in a cell 480 pixels high, a square of 240
    // starts 120 below the cell's top.
    const float y1 = float(row) * cellSize.y + (cellSize.y - h) * 0.5f;
    // A negative width or height would put x2 left of x1 or y2 above y1, so the test below
    // compares the larger and the smaller of each pair.
    const float x2 = x1 + w, y2 = y1 + h;
    const float width = float(output->getWidth()), height = float(output->getHeight());
    // A cell outside the grid (or a note below the offset) lies off the picture.
    if (std::max(x1, x2) <= 0.0f || std::min(x1, x2) >= width || std::max(y1, y2) <= 0.0f
        || std::min(y1, y2) >= height)
        return;
    // At a width of 1920, x = 0 maps to -1, 960 to 0 and 1920 to 1. clipY also flips the sign,
    // because clip space grows upwards.
    const auto clipX = [width](float x) { return x / width * 2.0f - 1.0f; };
    const auto clipY = [height](float y) { return -(y / height * 2.0f - 1.0f); };
    vertices = {{clipX(x2), clipY(y1)}, {clipX(x1), clipY(y1)}, {clipX(x2), clipY(y2)}, {clipX(x1), clipY(y2)}};
    // Two triangles that share the edge between vertices 1 and 2; the vertices run top right, top
    // left, bottom right, bottom left.
    static const std::vector<uint32_t> indices{0, 1, 2, 1, 2, 3};

    // A velocity above 127 would lift the level past 1.
    const float alpha = square.opacityEnabled ? std::clamp(opacityLevel, 0.0f, 1.0f) : 1.0f;
    polygons.setColor({1.0f, 1.0f, 1.0f, alpha});
    polygons.draw(output, vertices, indices);
}

// An envelope that is switched off counts as finished, so the square lasts as long as the slower
// of those in use. With both off, the note-off alone ends it.
bool Squares::isFinished(const Square& square, const TransportState& transport) const
{
    if (!square.opacityEnabled && !square.scaleEnabled)
        return square.note->velocity == 0;
    return (!square.opacityEnabled || square.opacity.isFinished(transport))
        && (!square.scaleEnabled || square.scale.isFinished(transport));
}
