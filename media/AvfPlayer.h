#pragma once
// One muted platform player with the two outputs that turn its item into
// textures (BGRA pictures, Hap frames), exact seeks that never overlap, a
// preroll seek for session launches, the newest frame as a texture, and a
// drift-correcting follow of a target time (arrangement playback).
// Owned by a session player (one) or an arrangement player (two).
// All calls on the main thread with the renderer's context current. Seek
// completions run on the player's worker and only touch flags shared with
// it, so a late completion, or one for an item since replaced, changes nothing.
#include "foundation/live/TransportState.h"
#include "media/HapDecoder.h"
#include "platform/player/Player.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

namespace kestrava::lumaweave {
class Texture;
}

class AvfPlayer {
public:
    // Seconds on the application clock; tests pass their own.
    using Clock = std::function<double()>;
    static constexpr float never = std::numeric_limits<float>::lowest();

    explicit AvfPlayer(Clock clock = {});
    ~AvfPlayer();
    AvfPlayer(const AvfPlayer&) = delete;
    AvfPlayer& operator=(const AvfPlayer&) = delete;

    bool isReady() const;
    // None removes the item.
    void setItem(std::shared_ptr<platform::PlayerItem> item);
    std::shared_ptr<platform::PlayerItem> item() const { return player.currentItem(); }
    // Invalid without an item.
    platform::MediaTime currentTime() const;
    float rate() const { return player.rate(); }
    void setRate(float rate);
    // Refused (false) while a seek runs or for a time that is not valid.
    bool seek(const platform::MediaTime& target);
    bool seekToSeconds(float seconds);
    // Ignored while a seek runs or once prerolled.
    void prerollSeek(const platform::MediaTime& target);
    bool isPrerolled() const { return flags->prerolled.load(std::memory_order_acquire); }
    bool isSeeking() const { return flags->seeking.load(std::memory_order_acquire); }
    // The next correction seeks.
    void reset();
    // Empty when no new picture is due: the caller keeps the one it has.
    std::shared_ptr<kestrava::lumaweave::Texture> newestFrame();
    // Names (media/PictureSerial.h) the picture newestFrame returned last as
    // it is now: new with every picture taken and every Hap upload.
    uint64_t pictureSerial() const { return serial; }
    // Follows `targetSeconds` at nominal `rate`: small drifts are nudged, large
    // ones sought (only with allowSeek), with quiet times after each.
    void sync(const kestrava::foundation::live::TransportState& transport, bool allowSeek, float targetSeconds,
              float rate);

    // For tests: the corrective history.
    float getLastSeekTime() const { return lastSeekTime; }
    float getLastNudgeTime() const { return lastNudgeTime; }
    bool getNeedsSeek() const { return needsSeek; }

private:
    // Shared with the completions; `generation` counts items so that a
    // completion of a replaced item leaves the flags alone.
    struct Flags {
        std::atomic<bool> seeking{false};
        std::atomic<bool> prerolled{false};
        std::atomic<uint64_t> generation{0};
    };
    bool startSeek(const platform::MediaTime& target, bool preroll);

    std::shared_ptr<Flags> flags = std::make_shared<Flags>();
    float lastSeekTime = never;
    float lastNudgeTime = never;
    bool needsSeek = false;
    platform::Player player;
    std::shared_ptr<platform::VideoOutput> videoOutput;
    std::shared_ptr<HapDecoder> hapDecoder;
    uint64_t serial = 0;
};
