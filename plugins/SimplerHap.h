#pragma once
// A monophonic sampler of one Hap movie: the device's "path" loads a movie
// into one muted platform player, and MIDI notes play a region of it ("range",
// as percent of the duration). One note sounds at a time; a note-on takes over.
// Playback modes: 0 plays the region at the note's pitch (note 60 at the
// movie's speed, an octave doubles it) under an attack/release envelope; 1
// plays the region once with fades; 2 cuts the region into "sliceRegions"
// equal slices, note 36 playing the first. With "warp" on, speed follows
// Live's tempo against the movie's "bpm". The loading state goes to the device
// as "state" replies. Live device "simplerHap", version 1.
//
// "path" is outside input: a missing file is looked for by name in the media
// search folder, and only files are ever opened. Finding and probing the file
// run on media workers; the frame loop only polls a flag, so loading never
// stalls a frame. A load that finishes after the plugin is gone, or after
// another path or "none" replaced it, changes nothing. The player (and its
// decoding thread) exists only while a movie is loaded.
// Main thread, with the OpenGL context current (also at destruction).
#include "foundation/Adsr.h"
#include "media/HapDecoder.h"
#include "plugins/VideoPlugin.h"
#include "renderer/Processors.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class MediaAsset;
class Player;
class PlayerItem;
} // namespace platform

class SimplerHap : public Instrument {
public:
    // Seconds on the application clock, shared with the player, which reads
    // it on the shared decoding threads: it must not refer to anything the
    // plugin owns. Tests pass their own.
    using Clock = std::function<double()>;

    // The settings that decide what a note plays.
    struct Playback {
        int32_t playbackMode = 1;  // 0 pitched with envelope, 1 once with fades, 2 slices
        int32_t triggerMode = 1;   // 1: a note-off fades out (modes 1 and 2)
        float fadeInTime = 0.0f;   // beats
        float fadeOutTime = 0.0f;  // seconds of the movie; beats after a note-off
        int32_t sliceRegions = 0;  // taken as at least 1
        float velocityOpacity = 0.0f;
        float rangeStart = 0.0f, rangeEnd = 0.0f; // fractions of the duration
        bool warp = false;
        int32_t bpm = 120;
    };
    // Where the player should be for the sounding note at one moment.
    struct Playhead {
        bool plays = false;  // inside the region with something to show
        float position = 0;  // seconds of the movie while playing
        float park = 0;      // seconds of the movie to wait at otherwise
        float rate = 0;
        float opacity = 0;   // 0 to 1
    };
    // `now` on the application clock; `release` may be null; `envelope` is
    // the mode-0 opacity envelope; `duration` in seconds.
    static Playhead playhead(const Playback& settings, float duration, const kestrava::foundation::live::Note& current,
                             const kestrava::foundation::live::Note* release,
                             const kestrava::foundation::Adsr& envelope, double now,
                             const kestrava::foundation::live::TransportState& transport);

    explicit SimplerHap(Clock clock = {});
    ~SimplerHap() override;

    // Forgets the sounding note (the envelope keeps its level); the movie stays.
    void reset() override;

    // For tests: whether a movie is in the player, and a load is under way.
    bool hasMovie() const { return item != nullptr; }
    bool isLoading() const { return pending != nullptr; }

protected:
    void parameterReceived(size_t entry, bool changed) override;
    // "path": a file's path (or "none"), not a number.
    bool setOtherParameter(const juce::String& name,
                           const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param) override;
    void render(NoteList notes, const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap& images) override;

private:
    struct PendingLoad;
    // Shared with seek completions, which run on the player's worker; a
    // completion counts only for the latest seek.
    struct SeekState {
        std::atomic<bool> done{true};
        std::atomic<uint64_t> serial{0};
    };

    // The held settings as playhead reads them.
    Playback playback() const;
    void setPath(const std::string& newPath);
    void startLoading(const std::string& newPath);
    void pollLoading();
    void finishLoading(const std::shared_ptr<platform::MediaAsset>& asset);
    void setItem(std::shared_ptr<platform::PlayerItem> next);
    void applyNotes(const NoteList& notes, const kestrava::foundation::live::TransportState& transport);
    void seekTo(float seconds);

    Clock clock;
    kestrava::foundation::Adsr envelope; // mode 0; its attack and release as the device sends

    std::string path;

    kestrava::lumaweave::BlendProcessor blender;
    std::unique_ptr<platform::Player> player;
    std::shared_ptr<platform::PlayerItem> item;
    std::shared_ptr<HapDecoder> decoder = std::make_shared<HapDecoder>();
    std::shared_ptr<PendingLoad> pending;
    std::shared_ptr<SeekState> seekState = std::make_shared<SeekState>();
    float duration = 0.0f;
    bool hasFrame = false;
    std::shared_ptr<kestrava::lumaweave::Texture> frameTexture;
    std::shared_ptr<kestrava::foundation::live::Note> currentNote;
    std::shared_ptr<kestrava::foundation::live::Note> releaseNote;
};
