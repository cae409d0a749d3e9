/*
 * Loads and saves the talkback configuration in user defaults under four keys, validating each on
 * load independently. Levels are clamped on both load and save.
 */
#include "ZevroMonitorApp/Cue/TalkbackState.h"

#include <algorithm>
#include <cmath>

#include "Platform/Defaults/UserDefaults.h"

namespace zevro {
namespace {

constexpr const char* kDeviceUID = "talkbackDeviceUID";
constexpr const char* kLatch = "talkbackLatch";
constexpr const char* kLevelDB = "talkbackLevelDB";
constexpr const char* kChannel = "talkbackChannel";
constexpr int kUnusableChannel = -1;

// A missing key gives channel 0. A non-number, fraction, negative or value above 63 gives -1. For
// example, 2.5 gives -1, 63 gives 63 and 64 gives -1.
int channelFrom(const std::optional<platform::DefaultsValue>& stored) {
    if (!stored) return 0;
    const std::optional<double> number = stored->numberValue();
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number) return kUnusableChannel;
    if (*number < 0 || *number > TalkbackState::kMaximumChannel) return kUnusableChannel;
    return static_cast<int>(*number);
}

}  // namespace

// For example, -80 becomes -60, 5 becomes 0 and NaN becomes -60.
float TalkbackState::clampedLevel(double levelDB) {
    if (!std::isfinite(levelDB)) return kMinimumLevelDB;
    // Clamped while still a double: a float cannot hold every stored number.
    return static_cast<float>(std::clamp<double>(levelDB, kMinimumLevelDB, kMaximumLevelDB));
}

TalkbackState TalkbackState::load(const platform::UserDefaults& store) {
    TalkbackState state;
    state.deviceUID = store.stringValue(kDeviceUID);
    // A latch stored as anything but a bool keeps the default, momentary.
    if (const auto latch = store.object(kLatch); latch && latch->isBool()) state.latch = *latch->asBool();
    if (const auto level = store.object(kLevelDB)) {
        // A non-number level keeps the default -12 dB.
        if (const auto number = level->numberValue()) state.levelDB = clampedLevel(*number);
    }
    state.channel = channelFrom(store.object(kChannel));
    return state;
}

void TalkbackState::save(platform::UserDefaults& store) const {
    if (deviceUID) {
        store.set(kDeviceUID, platform::DefaultsValue(*deviceUID));
    } else {
        store.removeObject(kDeviceUID);
    }
    store.set(kLatch, platform::DefaultsValue(latch));
    store.set(kLevelDB, platform::DefaultsValue(clampedLevel(levelDB)));
    // The channel is written as held, so a -1 round-trips and still loads as unusable.
    store.set(kChannel, platform::DefaultsValue(channel));
}

}  // namespace zevro
