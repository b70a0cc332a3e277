// The frame, opacity and speed of each playback mode. Time runs on the
// application clock from each note's start, so a note plays at its own pace.
// Modes 0 and 2 compute in single precision, mode 1 in double. Any position
// that is not a number or does not fit an int shows nothing.
#include "plugins/sampler/SimplerEngine.h"

#include "plugins/InstrumentNotes.h"
#include "renderer/Helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

using kestrava::foundation::live::Note;
using kestrava::foundation::live::TransportState;
using namespace simpler_settings;

namespace {

constexpr SimplerFrame nothing{-1, 0.0f, 0.0f};

using instrument_notes::pitchRatio;

double velocityFactor(const Note& note, float velocityOpacity)
{
    return instrument_notes::velocityOpacity(note.velocity, velocityOpacity);
}

// NaN shows nothing rather than everything.
double clamp01(double x) { return std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0); }

std::optional<int> toInt(double x)
{
    if (!std::isfinite(x) || x < double(std::numeric_limits<int>::lowest()) ||
        x > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(x);
}

// A fade factor: the time into (or left of) a fade over its length. Without a
// length there is no fade, also at the note's very instant (0 / 0).
double fade(double elapsed, double fadeLength)
{
    if (!(fadeLength > 0.0))
        return std::numeric_limits<double>::infinity();
    return elapsed / fadeLength;
}

// After a note-off the picture fades over fadeOutTime beats; without a
// fade-out it goes at once, unless it stands still (speed 0: a held frame).
double releaseFade(double sinceRelease, double speed, double fadeOutTime, double tempo)
{
    if (speed == 0.0)
        return 1.0;
    const double length = fadeOutTime * 60.0 / tempo;
    if (!(length > 0.0))
        return 0.0;
    return 1.0 - sinceRelease * speed / length;
}

} // namespace

SimplerFrame SimplerEngine::singleFrame(const TransportState& transport) const
{
    if (!currentNote)
        return nothing;
    const SimplerMovie m = movie();
    const double now = transport.time, tempo = transport.tempo;
    const double fadeInTime = settings.number(FadeInTime), fadeOutTime = settings.number(FadeOutTime);
    const double s = settings.flag(Warp) ? tempo / settings.integer(Bpm) : pitchRatio(currentNote->noteNumber);
    const double e = (now - currentNote->trigger.time) * s;
    const auto frame = toInt(std::round(region.start + double(m.frameRate) * e));
    if (!frame || *frame < 0 || *frame >= region.end)
        return nothing;
    const double endTime = m.duration * (double(region.end) / m.frameCount);
    const double remaining = endTime - e;
    const double a = fade(e, fadeInTime * 60.0 / tempo);
    double b = fade(remaining, fadeOutTime);
    if (settings.integer(TriggerMode) == 1 && releaseNote)
        b = std::min(b, releaseFade(now - releaseNote->trigger.time, s, fadeOutTime, tempo));
    const double opacity = velocityFactor(*currentNote, settings.number(VelocityOpacity)) * clamp01(std::min(a, b));
    return {*frame, float(opacity), float(s)};
}

SimplerFrame SimplerEngine::sliceFrame(const TransportState& transport) const
{
    if (!currentNote)
        return nothing;
    const SimplerMovie m = movie();
    const float tempo = transport.tempo, fps = m.frameRate;
    const float S = float(region.start), E = float(region.end);
    const bool warp = settings.flag(Warp);
    const float bpm = float(settings.integer(Bpm));
    const float fadeInTime = settings.number(FadeInTime), fadeOutTime = settings.number(FadeOutTime);
    const int32_t slicePlayback = settings.integer(SlicePlayback);
    float L;
    if (settings.integer(SliceBy) == 1) {
        L = (E - S) / float(settings.integer(SliceRegions));
    } else {
        const float beatsAt = warp ? bpm : 120.0f;
        const float framesPerBeat = float(m.frameCount) / (float(m.duration) / (60.0f / beatsAt));
        L = framesPerBeat * beatDivision(settings.integer(SliceBeats));
    }
    float s = warp ? tempo / bpm : 1.0f;
    const float e = s * float(transport.time - currentNote->trigger.time);
    const float o = float(currentNote->noteNumber - 36) * L;
    auto frame = toInt(std::roundf(fps * e + S + o));
    const auto sliceEnd = slicePlayback == 1 ? std::optional<int>(region.end) : toInt(std::trunc(S + L + o - 1.0f));
    if (!frame || !sliceEnd)
        return nothing;
    if (slicePlayback == 2 && *frame >= *sliceEnd) {
        frame = sliceEnd;
        s = 0.0f;
    }
    if (*frame < region.start || *frame > *sliceEnd || *frame > region.end)
        return nothing;
    const float duration = float(m.duration), frames = float(m.frameCount);
    float remaining;
    if (slicePlayback == 0)
        remaining = duration * (L / frames) - e;
    else if (slicePlayback == 1)
        remaining = duration - duration * (o / frames) - e;
    else
        remaining = std::numeric_limits<float>::infinity();
    const double a = fade(e, fadeInTime * 60.0 / tempo);
    double b = fade(remaining, fadeOutTime);
    if (settings.integer(TriggerMode) == 1 && releaseNote)
        b = std::min(b, releaseFade(float(transport.time - releaseNote->trigger.time), s, fadeOutTime, tempo));
    const float opacity =
        float(velocityFactor(*currentNote, settings.number(VelocityOpacity))) * float(clamp01(std::min(a, b)));
    return {*frame, opacity, s};
}

SimplerLoopPoints SimplerEngine::loopPoints(const SimplerVoice& voice) const
{
    const float fps = movie().frameRate;
    const float regionStart = float(region.start) / fps, regionEnd = float(region.end) / fps;
    const float regionDuration = float(region.end - region.start) / fps;
    SimplerLoopPoints p;
    p.playStart = regionStart + voice.loopStart * regionDuration;
    p.loopStartTime = regionStart + (voice.loopStart + voice.length - voice.length * voice.loopLength) * regionDuration;
    p.playEnd = std::min(regionStart + (voice.loopStart + voice.length) * regionDuration, regionEnd);
    p.loopDuration = p.playEnd - p.loopStartTime;
    return p;
}

SimplerFrame SimplerEngine::voiceFrame(SimplerVoice& voice, const TransportState& transport) const
{
    if (!voice.note || !voice.envelope)
        return nothing;
    const float tempo = transport.tempo, fps = movie().frameRate;
    const float s =
        float(pitchRatio(voice.note->noteNumber)) * (settings.flag(Warp) ? tempo / float(settings.integer(Bpm)) : 1.0f);
    SimplerLoopPoints points = loopPoints(voice);
    const float p = points.playStart + s * float(transport.time - voice.note->trigger.time);
    float position = p;
    if (voice.loop) {
        const float q = p - voice.loopOffset;
        if (q > points.playEnd) {
            // The overshoot is measured in the loop that ran; the next loop
            // takes the engine's settings of now.
            const float m = points.loopDuration == 0.0f ? 0.0f : std::fmod(q - points.playEnd, points.loopDuration);
            const bool loop = settings.flag(Loop);
            const float loopStart = settings.number(LoopStart), loopLength = settings.number(LoopLength);
            const float length = settings.number(Length);
            if (voice.loop != loop || voice.loopStart != loopStart || voice.loopLength != loopLength ||
                voice.length != length) {
                voice.loop = loop;
                voice.loopStart = loopStart;
                voice.loopLength = loopLength;
                voice.length = length;
                points = loopPoints(voice);
            }
            voice.loopOffset = p - (points.loopStartTime + m);
            position = points.loopStartTime + m;
        } else {
            position = q;
        }
    }
    const float opacity = voice.envelope->getValue(transport);
    if (!(position >= points.playStart) || position >= points.playEnd)
        return nothing;
    const auto frame = toInt(std::roundf(position * fps));
    if (!frame || *frame < region.start || *frame >= region.end)
        return nothing;
    return {*frame, opacity, s};
}

SimplerFrame SimplerEngine::latestNoteFrame(const TransportState& transport) const
{
    if (!currentNote)
        return nothing;
    return settings.integer(PlaybackMode) == 2 ? sliceFrame(transport) : singleFrame(transport);
}
