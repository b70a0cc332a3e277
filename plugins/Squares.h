#pragma once
// A grid of note-triggered rectangles: the output is cut into "rows" x
// "columns" cells, note number "noteoffset" owns the top-left cell and the
// following numbers the cells after it, row by row; every sounding note draws
// a white rectangle centred in its cell. Two optional envelopes shape each
// rectangle, one its opacity and one its size (width, height or both), each
// rising over its attack to the note's velocity level and falling over its
// release after the note-off. The compositor clears the output first.
// Live device "squares", version 2.
//
// A square lives from its note-on to the frame its note-off's envelopes run
// out (or its note-off, with both envelopes off); a retriggered note starts a
// new square from level 0. Only MIDI note numbers make squares, so at most 128
// exist. Main thread, with the OpenGL context current.
#include "foundation/Adsr.h"
#include "plugins/VideoPlugin.h"
#include "renderer/Processors.h"

#include <map>

class Squares : public Instrument {
public:
    Squares();

    void reset() override;

    size_t soundingSquares() const { return squares.size(); }

protected:
    void render(NoteList notes, const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap& images) override;

private:
    enum ScaleDirection : int32_t { WidthOnly = 0, HeightOnly = 1, Both = 2 };

    // What a note-on fixes for the life of its square; the cell alone follows
    // the grid settings of each frame.
    struct Square {
        std::shared_ptr<kestrava::foundation::live::Note> note; // the latest event: note-on, then note-off
        bool opacityEnabled = false;
        bool scaleEnabled = false;
        int32_t scaleDirection = Both;
        float width = 0.0f, height = 0.0f; // pixels at full scale
        kestrava::foundation::Adsr opacity, scale;
    };

    void noteOn(const std::shared_ptr<kestrava::foundation::live::Note>& note, const vec2& cellSize);
    void noteOff(const std::shared_ptr<kestrava::foundation::live::Note>& note);
    // The cell of a note number in the current grid; a column or row outside
    // the grid puts the square outside the picture.
    void cellOf(int32_t noteNumber, int64_t& column, int64_t& row) const;
    void draw(int32_t noteNumber, const Square& square, const kestrava::foundation::live::TransportState& transport,
              const std::shared_ptr<kestrava::lumaweave::Fbo>& output, const vec2& cellSize);
    bool isFinished(const Square& square, const kestrava::foundation::live::TransportState& transport) const;

    kestrava::lumaweave::PolygonProcessor polygons;
    std::vector<vec2> vertices; // kept: four per square, every frame
    std::map<int32_t, Square> squares; // by note number, drawn in ascending order
};
