#pragma once
// One muted platform player of a Hap movie, steered towards the frame a
// playback mode asks for: its rate follows the mode's speed, and it seeks
// only when it has drifted more than 0.1 s away (off the frame when it stands
// still, since a paused player never closes a drift); while a seek is in flight
// nothing changes and the last frame stays. When the picture is not wanted
// (opacity 0, or a time past the movie) it pauses and goes back to the start.
// The frame on screen comes through its own HapDecoder.
// Main thread with the OpenGL context current; seek completions run on the
// player's worker and only touch flags shared with it, so one arriving after
// the player is gone changes nothing.
#include "platform/media/Composition.h"
#include "platform/player/Player.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace kestrava::lumaweave {
class Texture;
}
class HapDecoder;

class SimplerHapPlayer {
public:
    // Called on the player's worker for a seek that did not reach its
    // target, possibly after the owner is gone: it must hold nothing of it.
    using SeekFailed = std::function<void()>;

    // `clock`: the application clock unless given (tests move their own).
    explicit SimplerHapPlayer(const std::shared_ptr<const platform::Composition>& movie,
                              platform::Player::Clock clock = {}, SeekFailed seekFailed = {});
    ~SimplerHapPlayer();
    SimplerHapPlayer(const SimplerHapPlayer&) = delete;
    SimplerHapPlayer& operator=(const SimplerHapPlayer&) = delete;

    void follow(int frame, float opacity, float speed, float frameRate);
    // Paused and sent back to the start; no frame until the next follow.
    void rewind();
    void clearFrame() { hasFrame = false; }
    // The frame to show, or null.
    std::shared_ptr<kestrava::lumaweave::Texture> getFrameTexture() const { return hasFrame ? frameTexture : nullptr; }
    bool isSeekDone() const { return flags->seekDone.load(std::memory_order_acquire); }
    platform::Player& getPlayer() { return player; }

private:
    struct Flags {
        std::atomic<bool> seekDone{true};
        std::atomic<uint64_t> serial{0}; // only the latest seek's completion counts
    };
    void seek(const platform::MediaTime& target);
    void setRate(float rate);

    std::shared_ptr<Flags> flags = std::make_shared<Flags>();
    SeekFailed seekFailed;
    std::shared_ptr<HapDecoder> decoder;
    std::shared_ptr<platform::PlayerItem> item;
    platform::Player player;
    std::shared_ptr<kestrava::lumaweave::Texture> frameTexture;
    bool hasFrame = false;
};
