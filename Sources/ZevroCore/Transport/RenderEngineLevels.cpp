/*
 * Reads output levels and runs the room-check drain: aborting a room check while the player plays
 * mutes it, and a token-stamped poll on the main queue unmutes it once the player's sample time
 * passes the queued audio plus a margin. drainLock_ guards the token, so a newer abort, endDrain
 * or a replaced player node ends an older poll.
 */
#include <algorithm>
#include <cmath>
#include <mutex>

#include "Platform/Dispatch/MainQueue.h"
#include "ZevroCore/Transport/RenderEngine.h"

namespace zevro {
namespace {

constexpr double kDrainPollSeconds = 0.04;
constexpr std::int64_t kDrainPulls = 11;
constexpr double kDrainMarginSeconds = 1.25;

}  // namespace

OutputLevels RenderEngine::outputLevels() { return outputMeter_.levels(programmeChannels()); }

OutputLevels RenderEngine::outputLevelsAndReset() { return outputMeter_.levelsAndReset(programmeChannels()); }

bool RenderEngine::isRoomCheckDraining() {
    std::lock_guard guard(drainLock_);
    return drainToken_.has_value();
}

void RenderEngine::abortRoomCheck() {
    if (!roomCheck_.release()) return;
    const auto player = playerNode();
    if (!player->isPlaying()) return;
    std::uint64_t token = 0;
    {
        std::lock_guard guard(drainLock_);
        token = nextDrainToken_++;
        drainToken_ = token;
        player->setVolume(0.0f);
    }
    // The queued buffers, then a safety margin.
    const std::int64_t length = renderFramesPerPull_.load() * kDrainPulls +
                                static_cast<std::int64_t>(std::floor(std::max(sampleRate_.load(), 0.0) * kDrainMarginSeconds));
    pollDrain(weak_from_this(), player, token, length, std::nullopt);
}

void RenderEngine::pollDrain(std::weak_ptr<RenderEngine> engine, std::weak_ptr<platform::AudioPlayerNode> watched,
                             std::uint64_t token, std::int64_t length, std::optional<double> end) {
    const auto self = engine.lock();
    const auto player = watched.lock();
    if (!self || !player) return;
    {
        std::lock_guard guard(self->drainLock_);
        if (self->drainToken_ != token) return;
    }
    if (player != self->playerNode()) return;
    std::optional<double> sampleTime;
    if (const auto nodeTime = player->lastRenderTime()) {
        if (const auto playerTime = player->playerTime(*nodeTime); playerTime && playerTime->sampleTimeValid) {
            sampleTime = playerTime->sampleTime;
        }
    }
    if (!end) {
        // The deadline is fixed at the first poll with a valid sample time; until then polling
        // just continues.
        if (sampleTime) end = *sampleTime + static_cast<double>(length);
    } else if (sampleTime && *sampleTime >= *end) {
        std::lock_guard guard(self->drainLock_);
        // Rechecked under the lock because endDrain or a newer abort may have taken over since the
        // first check.
        if (self->drainToken_ == token) {
            player->setVolume(1.0f);
            self->drainToken_.reset();
        }
        return;
    }
    // Only weak pointers are captured, so a pending poll keeps neither engine nor player alive.
    platform::MainQueue::shared().after(kDrainPollSeconds, [engine, watched, token, length, end] {
        pollDrain(engine, watched, token, length, end);
    });
}

void RenderEngine::endDrain() {
    std::lock_guard guard(drainLock_);
    if (!drainToken_) return;
    playerNode()->setVolume(1.0f);
    drainToken_.reset();
}

}  // namespace zevro
