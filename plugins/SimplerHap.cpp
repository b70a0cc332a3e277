/*
 * Plays one Hap movie by steering a player after the latest note. A path starts a load on a
 * worker; pollLoading(), called by render() and before a new path is taken, picks up the result,
 * and setItem() puts it in the player. Each render applies the notes, lets playhead() compute
 * where the movie should be and how opaque, then sets the rate and seeks only when the player is
 * too far off. seekState is shared with the seek callbacks, and while a seek is pending the player
 * is left alone.
 */
#include "plugins/SimplerHap.h"

#include "foundation/Clock.h"
#include "foundation/Console.h"
#include "foundation/Log.h"
#include "media/AssetInfo.h"
#include "media/MediaFileSearch.h"
#include "platform/media/Composition.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/WorkQueue.h"
#include "platform/player/Player.h"
#include "plugins/InstrumentNotes.h"
#include "renderer/Helpers.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>

using kestrava::foundation::Adsr;
using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleMessage;
using kestrava::foundation::diagnosticOf;
using kestrava::foundation::live::DeviceParam;
using kestrava::foundation::live::Note;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::Fbo;
using platform::MediaTime;

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

// Indices into held(), in the order of the first rows of the table below; a row inserted there
// needs its place here too, or the settings after it are read from the wrong row.
enum : size_t {
    Stretch,
    PlaybackMode,
    TriggerMode,
    FadeInTime,
    FadeOutTime,
    SliceRegions,
    VelocityOpacity,
    Attack,
    Release,
    Range,
    Warp,
    Bpm,
};

// Times are beats, but the fade out of the region is seconds of the movie;
// "range" and "opavel" are sent in percent. The slicing settings of the
// video sampler's device are taken and have no effect here. A movie tempo of
// 0 or below would give an endless or backward rate: such a "bpm" leaves the
// setting.
const plugin_params::Spec parameters[] = {
    plugin_params::integer("stretchmode"),
    plugin_params::choice("playbackMode", 1, 0, 2),
    plugin_params::choice("triggerMode", 1, 0, 1),
    plugin_params::number("fadeInTime"),
    plugin_params::number("fadeOutTime"),
    plugin_params::integer("sliceRegions"),
    plugin_params::number("opavel").percent(),
    plugin_params::number("attack"),
    plugin_params::number("release"),
    plugin_params::number("range").values(2).percent(),
    plugin_params::flagOne("warp"),
    plugin_params::choice("bpm", 120, 1, std::numeric_limits<int32_t>::max()),
    plugin_params::integer("sliceBy"),
    plugin_params::integer("slicePlayback"),
    plugin_params::integer("sliceBeats"),
};

// A player this close to the wanted position is left to run.
constexpr double seekTolerance = 0.1;

// How far a fade of `length` has come after `x`; a length of 0 (or below)
// fades at once, which the caller's clamp turns into fully in or fully out.
float fadeFraction(float x, float length)
{
    if (length > 0.0f)
        return x / length;
    return x >= 0.0f ? infinity : -infinity;
}

} // namespace

// A load under way: the worker resolves the path and opens the asset, whose
// key loading completes on another worker by raising `done`. The plugin
// drops this to cancel: the asset goes with it.
struct SimplerHap::PendingLoad {
    // Shared on its own because the completion callback holds just this flag and can still raise
    // it after the load has been dropped.
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<platform::MediaAsset> asset; // through std::atomic_load/store
};

// Works out rate, position and opacity from the time since the note began, not from the previous
// frame, so skipped frames cause no drift. A position past the region or an opacity of 0 clears
// `plays`, and the caller then stops the player at `park`.
SimplerHap::Playhead SimplerHap::playhead(const Playback& settings, float duration, const Note& current,
                                          const Note* release, const Adsr& envelope, double now,
                                          const TransportState& transport)
{
    // A tempo that is zero, negative or not finite would spoil the beat length and the warp rate,
    // so 120 stands in.
    const float tempo = std::isfinite(transport.tempo) && transport.tempo > 0.0f ? transport.tempo : 120.0f;
    const float beatSeconds = 60.0f / tempo;
    // Warping makes the movie follow Live's tempo: a movie of 120 bpm runs at rate 0.75 when the
    // tempo is 90.
    const float warpRate = settings.warp ? tempo / float(settings.bpm) : 1.0f;
    const float regionStart = settings.rangeStart * duration;
    const float regionLength = settings.rangeEnd * duration - regionStart;
    const float sinceNote = float(now - current.trigger.time);
    const int32_t slices = std::max(settings.sliceRegions, 1);
    const int32_t slice = current.noteNumber - 36;

    Playhead p;
    float remaining = 0.0f, played = 0.0f;
    switch (settings.playbackMode) {
    // Pitch and warping multiply here, and the envelope alone sets the opacity, without fades at
    // the region's edges.
    case 0:
        p.rate = float(instrument_notes::pitchRatio(current.noteNumber)) * warpRate;
        p.position = regionStart + p.rate * sinceNote;
        p.opacity = envelope.getValue(transport);
        break;
    // Warping replaces the pitch ratio here, so with it on every note runs at the same rate.
    case 1:
        p.rate = settings.warp ? warpRate : float(instrument_notes::pitchRatio(current.noteNumber));
        played = sinceNote * p.rate;
        remaining = regionLength - played;
        p.position = regionStart + played;
        break;
    default: {
        const float sliceLength = regionLength / float(slices);
        p.rate = warpRate;
        // A note counts as played for at least a millisecond, so with a fade in the opacity starts
        // just above 0 and the slice does not begin parked.
        played = std::max(sinceNote, 0.001f) * p.rate;
        remaining = sliceLength - played;
        // Note 36 is slice 0. In an 8 s movie with its full range and 4 slices, note 38 is slice 2
        // and starts at 2 * 2 = 4 s.
        p.position = regionStart + float(slice) * sliceLength + played;
        p.park = float(slice) * sliceLength;
        break;
    }
    }
    if (settings.playbackMode != 0) {
        const float fadeIn = fadeFraction(played, settings.fadeInTime * beatSeconds);
        float fadeOut = fadeFraction(remaining, settings.fadeOutTime);
        // In trigger mode 1 a release adds a second fade out, its length in beats: at tempo 120,
        // rate 1 and a fadeOutTime of 1, a quarter second after the release gives 1 - 0.25 / 0.5 =
        // 0.5. In trigger mode 0 the release is ignored here.
        if (settings.triggerMode == 1 && release != nullptr) {
            const float sinceRelease = float(now - release->trigger.time) * p.rate;
            fadeOut = std::min(fadeOut, 1.0f - fadeFraction(sinceRelease, settings.fadeOutTime * beatSeconds));
        }
        const float fade = fadeIn > fadeOut ? fadeOut : fadeIn;
        const float velocityLevel = float(instrument_notes::velocityOpacity(current.velocity, settings.velocityOpacity));
        p.opacity = velocityLevel * std::clamp(fade, 0.0f, 1.0f);
    }
    // Clamping alone would let NaN through, hence the test for a finite value first.
    p.opacity = std::isfinite(p.opacity) ? std::clamp(p.opacity, 0.0f, 1.0f) : 0.0f;
    // Up to the region's end (its start plus its length), and in mode 2 only
    // for a note that has a slice.
    const bool inRegion = p.position <= regionStart + regionLength
        && (settings.playbackMode != 2 || (slice >= 0 && slice < slices));
    p.plays = inRegion && p.opacity > 0.0f && std::isfinite(p.position) && std::isfinite(p.rate);
    p.park = std::clamp(std::isfinite(p.park) ? p.park : 0.0f, 0.0f, std::max(duration, 0.0f));
    return p;
}

// An empty clock falls back to the application clock. The same clock drives the player and gives
// `now` in render(), so both measure time alike.
SimplerHap::SimplerHap(Clock clock)
    : Instrument(parameters), clock(clock ? std::move(clock) : Clock([] { return kestrava::foundation::appTime(); }))
{
}

SimplerHap::~SimplerHap()
{
    setItem(nullptr);
    player.reset();
}

// Copied afresh for each render, so a changed setting also affects the note already playing.
SimplerHap::Playback SimplerHap::playback() const
{
    const plugin_params::ParameterSet& p = held();
    Playback settings;
    settings.playbackMode = p.integer(PlaybackMode);
    settings.triggerMode = p.integer(TriggerMode);
    settings.fadeInTime = p.number(FadeInTime);
    settings.fadeOutTime = p.number(FadeOutTime);
    settings.sliceRegions = p.integer(SliceRegions);
    settings.velocityOpacity = p.number(VelocityOpacity);
    settings.rangeStart = p.number(Range, 0);
    settings.rangeEnd = p.number(Range, 1);
    settings.warp = p.flag(Warp);
    settings.bpm = p.integer(Bpm);
    return settings;
}

void SimplerHap::parameterReceived(size_t entry, bool)
{
    if (entry == Attack)
        envelope.attack = held().number(Attack);
    else if (entry == Release)
        envelope.release = held().number(Release);
}

bool SimplerHap::setOtherParameter(const juce::String& name, const std::shared_ptr<DeviceParam>& param)
{
    if (name != "path" || !param)
        return false;
    // A load that has just finished is taken over first; setPath() could otherwise drop it
    // together with `pending`.
    pollLoading();
    setPath(param->getString(0, {}).toStdString());
    return true;
}

void SimplerHap::reset()
{
    // The movie and the player stay; without a current note render() draws nothing until the next
    // one.
    currentNote.reset();
    releaseNote.reset();
}

void SimplerHap::setPath(const std::string& newPath)
{
    if (newPath == "none") {
        if (path.empty())
            return;
        path.clear();
        pending.reset();
        setItem(nullptr);
        player.reset();
        sendResponse("state", std::string("\" \""));
        return;
    }
    if (newPath == path)
        return;
    try {
        startLoading(newPath);
        path = newPath;
    } catch (const std::exception& failure) {
        diagnosticOf("SimplerHap") << "SimplerHap: " << failure.what();
        path.clear();
        sendResponse("state", std::string("Could not create Player Item"));
    }
}

void SimplerHap::startLoading(const std::string& newPath)
{
    if (newPath.empty())
        throw std::runtime_error("Invalid asset URL");
    // A newer path replaces a load that has not finished.
    pending = std::make_shared<PendingLoad>();
    // The worker gets a weak pointer, so a load dropped before it starts is skipped. The search
    // folder is copied here, on the calling thread, so the worker does not read the original.
    std::weak_ptr<PendingLoad> weak = pending;
    platform::runOnWorker([weak, newPath, searchFolder = assetsSearchPath] {
        const auto load = weak.lock();
        if (!load)
            return;
        std::string resolved = newPath;
        std::error_code error;
        if (!std::filesystem::exists(newPath, error)) {
            try {
                if (std::string found = findContent(newPath, searchFolder); !found.empty())
                    resolved = std::move(found);
            } catch (const std::exception& failure) {
                Console::write(ConsoleMessage(ConsoleError, failure.what()));
            }
        }
        auto asset = std::make_shared<platform::MediaAsset>(resolved);
        // Stored before loading begins, so whoever sees `done` raised also finds the asset; the
        // release store below pairs with the acquire load in pollLoading().
        std::atomic_store(&load->asset, asset);
        asset->loadValuesAsynchronously({"tracks", "duration", "hasProtectedContent"},
                                        [done = load->done] { done->store(true, std::memory_order_release); });
    });
}

void SimplerHap::pollLoading()
{
    if (!pending || !pending->done->load(std::memory_order_acquire))
        return;
    const auto asset = std::atomic_load(&pending->asset);
    pending.reset();
    if (asset)
        finishLoading(asset);
}

void SimplerHap::finishLoading(const std::shared_ptr<platform::MediaAsset>& asset)
{
    // What was playing before stays when the new movie will not do.
    if (codecDescription(*asset).find("Hap") == std::string::npos) {
        sendResponse("state", std::string("Video is not a HAP file"));
        return;
    }
    const auto video = asset->tracks(platform::MediaType::Video);
    if (video.empty()) {
        Console::write(ConsoleMessage(ConsoleError, "Loading video failed: no video track available"));
        return;
    }
    const MediaTime movie = asset->duration();
    // A movie without a valid, positive duration takes the length of its first video track.
    const MediaTime length = movie.valid && movie > MediaTime::zero() ? movie : video[0].duration;
    const auto source = std::make_shared<platform::SourceTrack>(platform::SourceTrack{asset->path(), video[0].trackIndex, length});
    auto composition = std::make_shared<platform::Composition>();
    std::string error;
    if (!composition->insertTimeRange({MediaTime::zero(), length}, source, MediaTime::zero(), &error))
        Console::write(ConsoleMessage(ConsoleError, "Adding video track failed: " + error));

    // Made with the first usable movie and kept for later ones. It has to exist before setItem(),
    // which hands the item over only if there is a player.
    if (!player)
        player = std::make_unique<platform::Player>(
            clock, [](const std::string& failure) { Console::write(ConsoleMessage(ConsoleError, failure)); });
    setItem(std::make_shared<platform::PlayerItem>(composition));
    duration = float(composition->duration().seconds());
    sendResponse("state", std::string("Loading done"));
}

void SimplerHap::setItem(std::shared_ptr<platform::PlayerItem> next)
{
    if (item)
        item->removeOutput(decoder->output());
    // Emptied so that frames of the old movie are not handed out for the new one.
    decoder->output()->flush();
    // Attached before the worker sees the item, so its first frames land.
    if (next)
        next->addOutput(decoder->output());
    item = std::move(next);
    if (player)
        player->replaceCurrentItem(item);
    // A seek of the old item no longer counts; its frame is not this movie's.
    seekState->serial.fetch_add(1, std::memory_order_acq_rel);
    // Without this, a seek cut off by the swap would leave render() waiting for a completion that
    // no longer counts.
    seekState->done.store(true, std::memory_order_release);
    hasFrame = false;
    frameTexture.reset();
    if (!item)
        duration = 0.0f;
}

void SimplerHap::applyNotes(const NoteList& notes, const TransportState& transport)
{
    for (const auto& received : notes) {
        if (!instrument_notes::isMidiNote(received->noteNumber) || received->velocity < 0)
            continue;
        const auto note = instrument_notes::datedNote(received, transport);
        // Tested before followLatest(), which is handed currentNote and may change it. A velocity
        // 0 note with another number than the current one does not release the envelope.
        const bool releasesCurrent = note->velocity == 0 && currentNote && currentNote->noteNumber == note->noteNumber;
        instrument_notes::followLatest(note, currentNote, releaseNote);
        // The envelope gets a copy with the mixed velocity, as playhead() takes the opacity from
        // it unmixed in mode 0; in the other modes playhead() mixes the velocity itself.
        if (note->velocity > 0)
            envelope.setNote(std::make_shared<Note>(
                note->noteNumber, instrument_notes::mixedVelocity(note->velocity, held().number(VelocityOpacity)),
                note->trigger));
        else if (releasesCurrent)
            envelope.setNote(note);
    }
}

void SimplerHap::seekTo(float seconds)
{
    seekState->done.store(false, std::memory_order_release);
    // Each seek takes its own number: if a newer seek or a new item has raised the serial
    // meanwhile, the late callback leaves `done` alone.
    const uint64_t serial = seekState->serial.fetch_add(1, std::memory_order_acq_rel) + 1;
    // Seeks use at least millisecond steps: a timescale of 600 becomes 1000.
    const int32_t timescale = std::max(item->duration().timescale, 1000);
    // The callback holds the shared state and not the plugin, so it can run after the plugin is
    // gone. A failed seek raises `done` as well, so render() can try again.
    player->seek(MediaTime::fromSeconds(double(seconds), timescale), [state = seekState, serial](bool finished) {
        if (!finished)
            diagnosticOf("SimplerHap seeking failed") << "seeking failed";
        if (state->serial.load(std::memory_order_acquire) == serial)
            state->done.store(true, std::memory_order_release);
    });
}

void SimplerHap::render(NoteList notes, const TransportState& transport, std::shared_ptr<Fbo> output, const ImageMap&)
{
    pollLoading();
    const double now = clock();
    // Notes are applied even without a movie, so one that arrives during loading is known once the
    // movie is there.
    applyNotes(notes, transport);
    if (!currentNote || !item || !player)
        return;

    const Playhead p = playhead(playback(), duration, *currentNote, releaseNote.get(), envelope, now, transport);
    // While a seek is under way no rate is set and no frame fetched; the last frame, if still
    // valid, is drawn below with the new opacity.
    if (seekState->done.load(std::memory_order_acquire)) {
        const MediaTime current = player->currentTime();
        const double currentSeconds = current.seconds();
        const float target = p.plays ? p.position : p.park;
        if (p.plays) {
            player->setRate(p.rate);
        } else {
            hasFrame = false;
            player->setRate(0.0f);
        }
        // Within the tolerance the player runs on by itself: for a target of 2 s, 2.05 s is left
        // alone and 2.15 s causes a seek.
        if (std::fabs(double(target) - currentSeconds) > seekTolerance) {
            seekTo(target);
        } else if (p.plays) {
            // Parked past the region's end, the picture stays off until the next note.
            if (auto texture = decoder->frameTexture(current)) {
                frameTexture = std::move(texture);
                hasFrame = true;
            }
        }
    }
    // The texture alone is not enough: it stays behind when the playhead parks, and hasFrame then
    // keeps it from being drawn.
    if (!frameTexture || !hasFrame)
        return;
    const FloatRect rect =
        stretchRect(frameTexture->getSize(), output->getSize(), StretchMode(held().integer(Stretch)));
    blender.copy(output, frameTexture, vec2{rect.x2 - rect.x1, rect.y2 - rect.y1}, false, p.opacity);
}
