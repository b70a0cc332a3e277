/*
 * Plays one Hap movie from MIDI notes, with loading kept apart from playing. A new path goes
 * through setPath to startLoading, whose worker shares a PendingLoad with the plugin. pollLoading,
 * called before a path change and at the start of each render, sees the finished flag and lets
 * finishLoading swap in a new player and the movie's values. render then feeds notes into
 * currentNote, releaseNote and the envelope, frameAt turns these into a frame, opacity and speed,
 * and the player is steered there and its texture drawn.
 */
#include "plugins/sampler/SimplerHap.h"

#include "foundation/Clock.h"
#include "foundation/Console.h"
#include "foundation/Log.h"
#include "media/AssetInfo.h"
#include "media/MediaFileSearch.h"
#include "platform/media/Composition.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/WorkQueue.h"
#include "plugins/InstrumentNotes.h"
#include "plugins/sampler/SimplerDraw.h"
#include "plugins/sampler/SimplerHapPlayer.h"
#include "plugins/sampler/SimplerSettings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleMessage;
using kestrava::foundation::diagnosticOf;
using kestrava::foundation::live::DeviceParam;
using kestrava::foundation::live::Note;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::Fbo;
using platform::MediaTime;

using namespace simpler_settings;

// A load under way: the worker resolves the path and opens the asset, whose
// key loading completes on another worker by raising `done`. The plugin
// drops this to cancel: the asset goes with it.
struct SimplerHap::PendingLoad {
    // Shared on its own so that the completion callback holds just the flag. If it held the whole
    // load, the asset would be kept alive by its own callback and dropping the load would not free
    // it.
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<platform::MediaAsset> asset; // through std::atomic_load/store
};

// An empty clock is replaced by application time, so clock() can be called without a check.
SimplerHap::SimplerHap(Clock clock)
    : Instrument(hapParameters), clock(clock ? std::move(clock) : Clock([] { return kestrava::foundation::appTime(); }))
{
}

// Defined here because the player's class is only forward-declared in the header, and unique_ptr
// needs the full type to delete it.
SimplerHap::~SimplerHap() = default;

bool SimplerHap::setOtherParameter(const juce::String& name, const std::shared_ptr<DeviceParam>& param)
{
    if (name != "path" || !param)
        return false;
    // A load that has just finished is installed first; setPath would otherwise throw it away. Its
    // movie can then play while the new one loads.
    pollLoading();
    setPath(param->getString(0, {}).toStdString());
    return true;
}

void SimplerHap::reset()
{
    // Without a current note render draws nothing, and a late note-off no longer counts as a
    // release for the envelope.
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
        unload();
        sendResponse("state", std::string("\" \""));
        return;
    }
    // path is set as soon as a load starts, so repeating it during the load does not start over.
    if (newPath == path)
        return;
    try {
        startLoading(newPath);
        path = newPath;
    } catch (const std::exception& failure) {
        diagnosticOf("SimplerHap") << "SimplerHap: " << failure.what();
        // With path cleared, sending the earlier path again counts as a change and loads it anew.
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
    // The worker gets a weak reference and copies of the strings, nothing of the plugin. If the
    // load was dropped before the worker runs, lock() fails and no file is touched.
    std::weak_ptr<PendingLoad> weak = pending;
    platform::runOnWorker([weak, newPath, searchFolder = assetsSearchPath] {
        const auto load = weak.lock();
        if (!load)
            return;
        std::string resolved = newPath;
        // The error_code form of exists does not throw; a check that fails counts as a missing
        // file and leads to the search.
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
        // Stored before key loading begins, so the asset is in place once the flag is raised. It
        // also keeps the asset alive after this worker function returns.
        std::atomic_store(&load->asset, asset);
        asset->loadValuesAsynchronously({"tracks", "duration", "hasProtectedContent"},
                                        [done = load->done] { done->store(true, std::memory_order_release); });
    });
}

void SimplerHap::pollLoading()
{
    if (!pending || !pending->done->load(std::memory_order_acquire))
        return;
    // Take the asset before dropping the load that owns it. Clearing pending first also means each
    // load is finished once.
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
    // A movie duration that is invalid or not above zero is replaced by the first video track's
    // duration.
    const MediaTime movieLength = asset->duration();
    const MediaTime length = movieLength.valid && movieLength > MediaTime::zero() ? movieLength : video[0].duration;
    const auto source = std::make_shared<platform::SourceTrack>(platform::SourceTrack{asset->path(), video[0].trackIndex, length});
    auto composition = std::make_shared<platform::Composition>();
    std::string error;
    if (!composition->insertTimeRange({MediaTime::zero(), length}, source, MediaTime::zero(), &error))
        Console::write(ConsoleMessage(ConsoleError, "Adding video track failed: " + error));

    // Clears the old player and values only now, past the checks that return early. Notes are left
    // alone, so a sounding note carries on in the new movie, still timed from its own start.
    unload();
    player = std::make_unique<SimplerHapPlayer>(composition, clock, [] { diagnosticOf("SimplerHap seeking failed") << "seeking failed"; });
    // A movie whose header names no frame rate has no frames to play to.
    loaded.frameRate = float(video[0].nominalFrameRate);
    loaded.duration = composition->duration().seconds();
    const double frames = loaded.duration * double(loaded.frameRate);
    // Rounded to the nearest frame: 10 s at 29.97 gives 299.7, so 300. A result that is not
    // finite, not positive or too large for an int becomes 0, which the frame rule answers with
    // nothing to show.
    loaded.frameCount = std::isfinite(frames) && frames > 0.0 && frames < double(std::numeric_limits<int>::max())
        ? int(std::lround(frames))
        : 0;
    sendResponse("state", std::string("Loading done"));
}

void SimplerHap::unload()
{
    player.reset();
    loaded = {};
}

void SimplerHap::handleNotes(const NoteList& notes, const TransportState& transport)
{
    envelope.attack = held().number(Attack);
    envelope.release = held().number(Release);
    for (const auto& received : notes) {
        if (!received || !instrument_notes::isMidiNote(received->noteNumber) || received->velocity < 0)
            continue;
        const auto note = instrument_notes::datedNote(received, transport);
        // Worked out before followLatest, which is handed currentNote and may change it. A
        // note-off for another key must not release the envelope.
        const bool releasesCurrent = note->velocity == 0 && currentNote && currentNote->noteNumber == note->noteNumber;
        instrument_notes::followLatest(note, currentNote, releaseNote);
        // The envelope gets its own note with the velocity already mixed. currentNote keeps the
        // raw one, because modes 1 and 2 mix it in themselves and would otherwise apply it twice.
        if (note->velocity > 0)
            envelope.setNote(std::make_shared<Note>(
                note->noteNumber, instrument_notes::mixedVelocity(note->velocity, held().number(VelocityOpacity)),
                note->trigger));
        else if (releasesCurrent)
            envelope.setNote(note);
    }
}

SimplerFrame SimplerHap::frameAt(const TransportState& now) const
{
    if (!currentNote)
        return {};
    const SimplerMovie m = movie();
    // "range" in frames, within the movie.
    const double frames = double(std::max(m.frameCount, 0));
    // Turns a fraction of the movie into a frame: 0.25 of 300 frames is 75, and 1.5 is held to
    // 300.
    const auto toFrame = [&](int component) {
        return int(std::lround(std::clamp(double(held().number(Range, component)) * frames, 0.0, frames)));
    };
    const SimplerRegion region{toFrame(0), toFrame(1)};
    SimplerPlayback settings = playback(held());
    // Equal slices that stop at their end: the device's other slicing
    // settings are taken and change nothing here.
    settings.sliceBy = 1;
    // With a region of 0 to 300 and four slices, each has 75 frames, so note 37 shows frames 75 to
    // 149.
    settings.slicePlayback = 0;
    if (settings.playbackMode != 0)
        return simpler_frames::latestNote(settings, m, region, *currentNote, releaseNote.get(), now);
    // One voice over the whole region, without loops.
    SimplerLoop whole;
    // Stays unused while the loop is off; voice takes both by reference, and locals let frameAt
    // remain const.
    float loopOffset = 0.0f;
    return simpler_frames::voice(settings, m, region, *currentNote, envelope.getValue(now), whole, loopOffset, now);
}

void SimplerHap::render(NoteList notes, const TransportState& transport, std::shared_ptr<Fbo> output, const ImageMap&)
{
    pollLoading();
    TransportState now = transport;
    // The player reads this same clock, so the note's position and playback share one time base.
    // Tempo still comes from the transport.
    now.time = clock();
    handleNotes(notes, transport);
    // Notes were taken in above even without a player, so one struck during loading is remembered.
    if (!currentNote || !player)
        return;
    const SimplerFrame f = frameAt(now);
    // Past the region or faded out, the player pauses and waits at the start.
    const bool shows = f.frame != -1 && f.opacity > 0.0f;
    player->follow(shows ? f.frame : 0, shows ? f.opacity : 0.0f, f.speed, movie().frameRate);
    // Drawn also when nothing shows: frame -1 comes with opacity 0.
    if (const auto texture = player->getFrameTexture())
        simpler_draw::frame(blender, output, texture, texture->getSize(), held().integer(Stretch), simpler_draw::Copy,
                            false, f.opacity);
}
