#pragma once
// The video sampler's playback engine: the notes turned into playback state
// under the settings its Live device sends (held by its Simpler), and the
// frame each playback mode asks for, by the rule of SimplerFrames.h. Mode 0
// gives every note a voice with an attack and release envelope; modes 1 and 2
// follow the latest note. The concrete engines (RAM: frames decoded ahead;
// Hap: steered players) draw.
//
// Notes, settings and the file are outside input: notes outside the MIDI
// range or with a negative velocity are dropped, and each is dated no later
// than the frame it arrives in; every computation gives a defined result
// (frame -1: nothing to show) for zero-length regions, loop points outside the
// file, no voices, and any number of notes; voices are capped at maxVoices.
// Owned by its Simpler (which outlives it); main thread only, in the frame loop.
#include "foundation/Adsr.h"
#include "foundation/live/DeviceParam.h"
#include "foundation/live/Note.h"
#include "foundation/live/TransportState.h"
#include "plugins/VideoPlugin.h"
#include "plugins/sampler/SimplerFrames.h"
#include "plugins/sampler/SimplerSettings.h"

#include <memory>
#include <vector>

class Simpler;
class SimplerAsset;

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
    SimplerLoop loop;
    float loopOffset = 0.0f; // seconds taken off the running position by wraps
    Simpler* sampler;
};

class SimplerEngine {
public:
    using NoteList = kestrava::foundation::Plugin::NoteList;
    static constexpr int maxVoices = simpler_settings::maxVoices;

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
