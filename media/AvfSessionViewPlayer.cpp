/*
 * Turns the transport's beat into a player position on every update that has a clip. A stopped
 * transport pauses the player and seeks it to the beat's position; a playing one goes through
 * syncPlaying, which derives a file time for the range check and for Hap seeks and a composition
 * time for everything else. The composition is built once in load, from the asset as it is then.
 * The range check sets inRange, which decides in updateTexture whether a picture is shown at all.
 * The two correction times space out seeks and nudges, and resync clears them.
 */
#include "media/AvfSessionViewPlayer.h"

#include "foundation/Clock.h"
#include "foundation/Console.h"

#include <algorithm>
#include <cmath>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleMessage;
using kestrava::foundation::live::Clip;
using kestrava::foundation::live::TransportState;
using platform::MediaTime;

namespace {

// The session player's timing, in seconds.
constexpr double kLeaveAlone = 0.06;
constexpr double kSeekQuiet = 0.3;
constexpr double kSeekAbove = 0.5;
constexpr double kNudgeLasts = 0.5;
constexpr double kNudgeInterval = 1.0;
constexpr double kNudgeFactor = 2.0;
constexpr int32_t kSeekTimescale = 1000;

// The tempo is a divisor further down, so zero, negative, infinite and NaN values are turned away
// here.
bool usableTempo(float tempo) { return std::isfinite(tempo) && tempo > 0.0f; }

// Lays movie ranges end to end in a composition. `position` counts requested lengths, not inserted
// ones: with a 10 s movie, add(8, 12) inserts 2 s but moves on by 4, so the next range starts 2 s
// after the inserted part ends.
struct SegmentWriter {
    platform::Composition& composition;
    std::shared_ptr<const platform::SourceTrack> source;
    int32_t timescale;
    double movieEnd;
    double position = 0.0; // seconds

    // Appends [from, to) of the movie, clipped to it; the position moves on by
    // the unclipped length, so a loop end beyond the movie leaves a gap.
    void add(double from, double to)
    {
        const double start = std::max(0.0, from);
        const double end = std::max(0.0, std::min(movieEnd, to));
        if (end > start) {
            const MediaTime sourceStart = MediaTime::fromSeconds(start, timescale);
            const platform::TimeRange range{sourceStart, MediaTime::fromSeconds(end, timescale) - sourceStart};
            // Time cut off before the movie's start also stays as a gap: from = -1 places the
            // first picture 1 s after `position`.
            MediaTime at = MediaTime::fromSeconds(position + (start - from), timescale);
            // Segments follow each other: a tick of rounding must neither cut
            // into the previous one nor leave a gap after it.
            const MediaTime joint = composition.duration();
            if (at < joint || (at - joint).seconds() < 0.001)
                at = joint;
            std::string error;
            // Rounding to the timescale can leave a very short range with no length; it is
            // skipped. A failed insertion is only logged, and the position still moves on.
            if (range.duration > MediaTime::zero() && !composition.insertTimeRange(range, source, at, &error))
                Console::write(ConsoleMessage(ConsoleError, "Adding segments failed: " + error));
        }
        position += to - from;
    }
};

} // namespace

// Without a source track or a valid duration the composition stays empty but is never null.
AvfSessionViewComposition::AvfSessionViewComposition(const std::shared_ptr<AvfVideoAsset>& asset)
{
    auto composition = std::make_shared<platform::Composition>();
    const auto source = asset->sourceTrack();
    const MediaTime duration = asset->assetDuration();
    if (source && duration.valid && duration.timescale > 0) {
        const ContentKey& key = asset->key();
        SegmentWriter writer{*composition, source, duration.timescale, duration.seconds()};
        // Laid out whole, a Hap movie has composition times equal to its file times, which is why
        // syncPlaying seeks it by fileTime.
        if (asset->isHap()) {
            writer.add(0.0, duration.seconds());
        } else if (key.looping) {
            writer.add(key.start, key.loopEnd);
            // An empty or reversed loop from the peer has nothing to repeat.
            if (key.loopEnd > key.loopStart)
                for (int i = 0; i < loopRepetitions; ++i)
                    writer.add(key.loopStart, key.loopEnd);
        } else {
            writer.add(key.start, duration.seconds());
        }
    }
    built = std::move(composition);
}

// Inside the initializers `clock` names the argument, so the application clock fallback applies to
// this object's member only; an empty argument is passed on empty to the AvfPlayer.
AvfSessionViewPlayer::AvfSessionViewPlayer(AvfPlayer::Clock clock)
    : clock(clock ? clock : AvfPlayer::Clock([] { return kestrava::foundation::appTime(); })), player(clock)
{
}

AvfSessionViewPlayer::~AvfSessionViewPlayer()
{
    player.setItem(nullptr);
    currentTexture.reset();
}

void AvfSessionViewPlayer::resync()
{
    // With both times at `never`, all waiting periods count as over and the next playing update
    // may correct at once.
    lastNudgeTime = AvfPlayer::never;
    lastSeekTime = AvfPlayer::never;
}

void AvfSessionViewPlayer::unload()
{
    item.reset();
    currentTexture.reset();
    player.setItem(nullptr);
    composition.reset();
    videoAsset.reset();
}

void AvfSessionViewPlayer::load()
{
    const auto asset = std::dynamic_pointer_cast<AvfVideoAsset>(currentAsset);
    if (!asset)
        return;
    videoAsset = asset;
    composition = std::make_shared<AvfSessionViewComposition>(asset);
    item = std::make_shared<platform::PlayerItem>(composition->composition());
    // No picture shows until syncPlaying has judged a position of the new clip.
    inRange = false;
    player.setItem(item);
}

void AvfSessionViewPlayer::updateTexture()
{
    if (!inRange) {
        currentTexture.reset();
        return;
    }
    if (auto frame = player.newestFrame())
        currentTexture = std::move(frame);
    // Read even when no new frame came, because a Hap upload changes the serial too.
    currentSerial = player.pictureSerial();
}

// Can be called repeatedly: the AvfPlayer ignores the request while a seek runs, and once
// prerolled this returns early.
void AvfSessionViewPlayer::prepare(const std::shared_ptr<Clip>&, float timeOffset)
{
    if (player.isPrerolled())
        return;
    const float launch = std::isfinite(timeOffset) ? std::max(0.0f, timeOffset) : 0.0f;
    player.prerollSeek(MediaTime::fromSeconds(launch, kSeekTimescale));
}

void AvfSessionViewPlayer::update(const std::shared_ptr<Clip>& clip, const TransportState& transport, float timeOffset)
{
    if (!clip)
        return;
    // Without markers a warping clip has no map from beats to seconds, so the player is held
    // still.
    if (clip->isWarping() && !clip->hasWarpMarkers()) {
        player.setRate(0.0f);
        return;
    }
    if (transport.isPlaying())
        syncPlaying(*clip, transport, std::isfinite(timeOffset) ? timeOffset : 0.0f);
    else
        seekStopped(*clip, transport);
}

// An invalid time reads as 0, so callers can't tell it from the very start; syncPlaying doesn't
// seek while it gets 0.
float AvfSessionViewPlayer::currentSeconds() const
{
    const MediaTime t = player.currentTime();
    return t.valid ? float(t.seconds()) : 0.0f;
}

void AvfSessionViewPlayer::seekStopped(const Clip& clip, const TransportState& transport)
{
    player.setRate(0.0f);
    if (!usableTempo(transport.getTempo()))
        return;
    // At tempo 120, beat 12 of a clip started at beat 8 gives 4 / 2 = 2 s.
    const double seconds = (double(transport.getBeat()) - double(clip.startTime)) / (double(transport.getTempo()) / 60.0);
    if (!std::isfinite(seconds))
        return;
    const MediaTime target = MediaTime::fromSeconds(std::max(0.0, seconds), kSeekTimescale);
    // Comparing first avoids a new seek on each update while stopped. A seek refused because
    // another is running is tried again on the next update.
    if (player.currentTime() != target)
        player.seek(target);
}

void AvfSessionViewPlayer::syncPlaying(const Clip& clip, const TransportState& transport, float timeOffset)
{
    const float tempo = transport.getTempo();
    const float sinceLaunch = transport.getBeat() - clip.startTime;
    if (!usableTempo(tempo) || !std::isfinite(sinceLaunch)) {
        player.setRate(0.0f);
        return;
    }
    // Before the clip's start beat the target stays at the launch position.
    const float elapsed = std::max(0.0f, sinceLaunch);

    double fileTime = 0.0, compTime = 0.0;
    float rate = 1.0f;
    if (const auto* markers = clip.getWarpMarkers()) {
        // Warped positions are in beats until mapped. With a loop from 4 to 8, position 10 wraps
        // to fmod(6, 4) + 4 = 6.
        float position = clip.getStartMarker() + elapsed;
        const float loopLength = clip.getLoopEnd() - clip.getLoopStart();
        // An empty or reversed loop from the peer would make the wrap NaN.
        if (clip.looping && position >= clip.getLoopEnd() && loopLength > 0.0f)
            position = std::fmod(position - clip.getLoopStart(), loopLength) + clip.getLoopStart();
        const auto mapped = markers->beatToSeconds(position);
        fileTime = mapped.seconds;
        // The composition begins at the start marker, so its seconds are taken off.
        compTime = double(mapped.seconds) - double(clip.getStartMarkerSeconds());
        // The markers' local tempo is the one at which the file plays at rate 1: Live at 120 over
        // a local 100 needs rate 1.2.
        rate = tempo / mapped.tempo;
    } else {
        fileTime = compTime = double(elapsed) / (double(tempo) / 60.0);
        // The composition repeats the loop, but the file does not: past the
        // loop's end the picture comes from inside the loop (an unwarped
        // clip's loop is in seconds), not from beyond the movie's end.
        const double loopStart = clip.getLoopStartSeconds(), loopEnd = clip.getLoopEndSeconds();
        // With a loop from 2 s to 5 s, 9 s wraps to fmod(7, 3) + 2 = 3 s. compTime stays unwrapped
        // here.
        if (clip.looping && loopEnd > loopStart && fileTime >= loopEnd)
            fileTime = std::fmod(fileTime - loopStart, loopEnd - loopStart) + loopStart;
    }
    // Catches what bad marker values produce, such as an infinite rate from a zero tempo, before
    // it reaches the player.
    if (!std::isfinite(fileTime) || !std::isfinite(compTime) || !std::isfinite(rate)) {
        player.setRate(0.0f);
        return;
    }
    inRange = currentAsset && currentAsset->isInRange(float(fileTime));
    const float current = currentSeconds();

    if (videoAsset && videoAsset->isHap()) {
        if (!inRange) {
            player.setRate(0.0f);
            return;
        }
        player.setRate(rate);
        if (current == 0.0f)
            return;
        const double target = fileTime + double(timeOffset);
        // No quiet time applies to Hap: any drift above 0.06 s is sought straight away, and
        // nudging isn't used.
        if (std::fabs(target - double(current)) > kLeaveAlone)
            player.seekToSeconds(float(target));
        return;
    }

    // The offset is taken off the current position because it is added to the target only after
    // wrapping.
    if (currentAsset)
        compTime = currentAsset->wrapCompositionTime(float(compTime), current - timeOffset);
    const double now = clock();
    // For 0.3 s after a seek neither rate nor position is touched, so the seek can take effect
    // before drift is measured again.
    if (now - lastSeekTime <= kSeekQuiet)
        return;
    const double target = std::max(0.0, compTime + double(timeOffset));
    const double diff = target - double(current);
    if (std::fabs(diff) > kSeekAbove) {
        // Forgetting the last nudge lets a new one start as soon as the quiet time after the seek
        // is over.
        lastNudgeTime = AvfPlayer::never;
        player.setRate(rate);
        if (current == 0.0f)
            return;
        player.seekToSeconds(float(target));
        lastSeekTime = now;
        return;
    }
    // A nudged rate must run its full 0.5 s; setting the nominal rate earlier would cut the
    // correction short.
    if (now - lastNudgeTime <= kNudgeLasts)
        return;
    float nudged = rate;
    if (std::fabs(diff) > kLeaveAlone && now - lastNudgeTime > kNudgeInterval) {
        // The factor matches the nudge's length: 0.1 s behind at rate 1 gives 1.2, which gains 0.1
        // s in 0.5 s. From then until 1 s after the nudge, the rate set below is the nominal one.
        nudged = float(double(rate) + kNudgeFactor * diff);
        lastNudgeTime = now;
    }
    player.setRate(nudged);
}
