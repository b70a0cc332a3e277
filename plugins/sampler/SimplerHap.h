#pragma once
// A monophonic sampler of one Hap movie: the device's "path" loads a movie
// into one muted platform player, and MIDI notes play a region of it ("range",
// as percent of the duration). One note sounds at a time; a note-on takes over.
// Playback modes: 0 plays the region at the note's pitch (note 60 at the
// movie's speed, an octave doubles it) under an attack/release envelope; 1
// plays the region once with fades; 2 cuts the region into "sliceRegions"
// equal slices, note 36 playing the first. With "warp" on, speed follows
// Live's tempo against the movie's "bpm". What a note shows is the video
// sampler's rule (SimplerFrames.h) over the region in frames of the movie;
// the player is steered to that frame. The loading state goes to the device
// as "state" replies. Live device "simplerHap", version 1.
//
// "path" is outside input: a missing file is looked for by name in the media
// search folder, and only files are ever opened. Finding and probing the file
// run on media workers; the frame loop only polls a flag, so loading never
// stalls a frame. A load that finishes after the plugin is gone, or after
// another path or "none" replaced it, changes nothing. The player exists
// only while a movie is loaded; its decoding runs in rounds on the decoding
// threads all players share.
// Main thread, with the OpenGL context current (also at destruction).
#include "foundation/Adsr.h"
#include "plugins/VideoPlugin.h"
#include "plugins/sampler/SimplerFrames.h"
#include "renderer/Processors.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {
class MediaAsset;
}
class SimplerHapPlayer;

class SimplerHap : public Instrument {
public:
    // Seconds on the application clock, shared with the player, which reads
    // it on the shared decoding threads: it must not refer to anything the
    // plugin owns. Tests pass their own.
    using Clock = std::function<double()>;

    explicit SimplerHap(Clock clock = {});
    ~SimplerHap() override;

    // Forgets the sounding note (the envelope keeps its level); the movie stays.
    void reset() override;

    // The frame's notes, as render takes them first.
    void handleNotes(const NoteList& notes, const kestrava::foundation::live::TransportState& transport);
    // What the sounding note shows at `now` (the application clock's time,
    // Live's tempo); frame -1 without a note.
    SimplerFrame frameAt(const kestrava::foundation::live::TransportState& now) const;

    // For tests: whether a movie is in the player, and a load is under way.
    bool hasMovie() const { return player != nullptr; }
    bool isLoading() const { return pending != nullptr; }

protected:
    // "path": a file's path (or "none"), not a number.
    bool setOtherParameter(const juce::String& name,
                           const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param) override;
    void render(NoteList notes, const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap& images) override;
    // The loaded movie's values; tests give fixed ones.
    virtual SimplerMovie movie() const { return loaded; }

private:
    struct PendingLoad;

    void setPath(const std::string& newPath);
    void startLoading(const std::string& newPath);
    void pollLoading();
    void finishLoading(const std::shared_ptr<platform::MediaAsset>& asset);
    void unload();

    Clock clock;
    kestrava::foundation::Adsr envelope; // mode 0; its attack and release as held each frame

    std::string path;

    kestrava::lumaweave::BlendProcessor blender;
    std::unique_ptr<SimplerHapPlayer> player;
    std::shared_ptr<PendingLoad> pending;
    SimplerMovie loaded;
    std::shared_ptr<kestrava::foundation::live::Note> currentNote;
    std::shared_ptr<kestrava::foundation::live::Note> releaseNote;
};
