#pragma once
// The video sampler's playback engine: the notes turned into playback state
// under the settings its Live device sends (held by its Simpler), and the
// frame each playback mode asks for. Mode 0 gives every note a voice with an attack and release envelope;
// mode 1 plays the region from the latest note at its pitch; mode 2 cuts the
// region into slices and the note picks one (note 36 the first).
// The concrete engines (RAM: frames decoded ahead; Hap: steered players) draw.
//
// Notes, settings and the file are outside input: every computation gives a
// defined result (frame -1: nothing to show) for zero-length regions, loop
// points outside the file, speeds that are not numbers, no voices, and any
// number of notes; voices are capped at maxVoices.
// Owned by its Simpler (which outlives it); main thread only, in the frame loop.
#include "foundation/Adsr.h"
#include "foundation/live/DeviceParam.h"
#include "foundation/live/Note.h"
#include "foundation/live/TransportState.h"
#include "plugins/VideoPlugin.h"

#include <memory>
#include <vector>

class Simpler;
class SimplerAsset;

// The settings of the device "simpler": the Simpler holds them (from before
// its engine exists), the engine reads them. Times are beats (the fade out of
// the region: seconds of the movie); loop points, "length" and "opavel" are
// sent in percent; "region" is the device's first and last frame, counted
// from 1; "voices" is held to what a performance can use, since each voice
// may own a player and a decoding thread.
namespace simpler_settings {

enum Entry : size_t {
    Region,
    LoopStart,
    LoopLength,
    Length,
    Loop,
    Voices,
    Blending,
    Retrigger,
    Attack,
    Release,
    PlaybackMode,
    FadeInTime,
    FadeOutTime,
    SliceRegions,
    VelocityOpacity,
    Stretch,
    TriggerMode,
    Warp,
    Bpm,
    SliceBy,
    SliceBeats,
    SlicePlayback,
    Count
};

extern const plugin_params::Spec parameters[Count];

} // namespace simpler_settings

struct SimplerRegion {
    int start = -1;
    int end = -1; // excluded
};

// frame -1: nothing to show (opacity and speed are 0 then). speed: playback rate
// relative to the file's own.
struct SimplerFrame {
    int frame = -1;
    float opacity = 0.0f;
    float speed = 0.0f;
};

// Seconds of the file.
struct SimplerLoopPoints {
    float playStart = 0.0f;
    float loopStartTime = 0.0f;
    float playEnd = 0.0f;
    float loopDuration = 0.0f;
};

// What the computations need of the file.
struct SimplerMovie {
    float frameRate = 0.0f;
    int frameCount = 0;
    double duration = 0.0;
};

class SimplerVoice {
public:
    explicit SimplerVoice(Simpler* sampler) : sampler(sampler) {}
    virtual ~SimplerVoice() = default;
    SimplerVoice(const SimplerVoice&) = delete;
    SimplerVoice& operator=(const SimplerVoice&) = delete;

    virtual void reset();
    bool isActive(const kestrava::foundation::live::TransportState& now) const;

    std::shared_ptr<kestrava::foundation::live::Note> note; // velocity already mixed
    std::shared_ptr<kestrava::foundation::Adsr> envelope;
    // The engine's loop settings when the note started (edits reach a
    // sounding voice at its next wrap).
    float loopStart = 0.0f;
    float loopLength = 100.0f;
    float length = 100.0f;
    bool loop = false;
    float loopOffset = 0.0f; // seconds taken off the running position by wraps
    Simpler* sampler;
};

class SimplerEngine {
public:
    using NoteList = kestrava::foundation::Plugin::NoteList;
    // Hap voices own a player and a decoding thread each.
    static constexpr int maxVoices = 32;

    // `settings` is the Simpler's (tests hold their own); it outlives the engine.
    SimplerEngine(Simpler* sampler, const plugin_params::ParameterSet& settings);
    virtual ~SimplerEngine() = default;
    SimplerEngine(const SimplerEngine&) = delete;
    SimplerEngine& operator=(const SimplerEngine&) = delete;

    virtual void setRegion(const SimplerRegion& region) = 0;
    virtual bool isReady() = 0;
    // Percent of the region ready to draw, 0 to 100.
    virtual int loadProgress() = 0;
    virtual void render(NoteList notes, const kestrava::foundation::live::TransportState& transport,
                        std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap& images) = 0;
    virtual std::shared_ptr<SimplerVoice> createVoice();

    // A held setting changed (and once for each when the engine is made):
    // a new region goes to setRegion, a new voice count makes new voices.
    void settingChanged(size_t entry);
    // Drops the notes of modes 1 and 2 and resets every voice.
    void reset();
    void handleNotes(const NoteList& notes, const kestrava::foundation::live::TransportState& transport);
    // Null when there are no voices.
    std::shared_ptr<SimplerVoice> findVoice(const kestrava::foundation::live::Note& note,
                                            const kestrava::foundation::live::TransportState& transport);
    std::shared_ptr<SimplerAsset> getAsset() const;

    // The playback modes; singleFrame and sliceFrame need currentNote,
    // voiceFrame a voice with a note and an envelope.
    SimplerFrame singleFrame(const kestrava::foundation::live::TransportState& transport) const;
    SimplerFrame sliceFrame(const kestrava::foundation::live::TransportState& transport) const;
    SimplerFrame voiceFrame(SimplerVoice& voice, const kestrava::foundation::live::TransportState& transport) const;
    SimplerLoopPoints loopPoints(const SimplerVoice& voice) const;
    // Modes 1 and 2: the latest note's frame; -1 without one.
    SimplerFrame latestNoteFrame(const kestrava::foundation::live::TransportState& transport) const;

    Simpler* sampler;
    const plugin_params::ParameterSet& settings;
    SimplerRegion region; // as last given to setRegion
    std::shared_ptr<kestrava::foundation::live::Note> currentNote;
    std::shared_ptr<kestrava::foundation::live::Note> releaseNote;
    // 0 added, 1 drawn over.
    int blending() const;
    std::vector<std::shared_ptr<SimplerVoice>> voices;

protected:
    // The loaded file's values; tests give fixed ones.
    virtual SimplerMovie movie() const;
};
