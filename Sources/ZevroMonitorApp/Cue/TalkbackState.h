#pragma once

#include <optional>
#include <string>

namespace zevro::platform {
class UserDefaults;
}

namespace zevro {

/// The persisted talkback configuration: microphone, mode and level.
struct TalkbackState {
    static constexpr float kMinimumLevelDB = -60.0f;
    static constexpr float kMaximumLevelDB = 0.0f;
    static constexpr int kMaximumChannel = 63;

    /// The microphone device; none means no microphone.
    std::optional<std::string> deviceUID;
    /// Latching when true, momentary when false.
    bool latch = false;
    float levelDB = -12.0f;
    /// Zero-based microphone channel; -1 marks a stored value that cannot be
    /// used, so a damaged selection never binds some other channel.
    int channel = 0;

    /// Never fails: each missing or malformed key falls back on its own.
    static TalkbackState load(const platform::UserDefaults& store);
    /// Writes every key; no device removes "talkbackDeviceUID".
    void save(platform::UserDefaults& store) const;

    /// Within -60...0 dB; anything not finite becomes -60.
    static float clampedLevel(double levelDB);

    bool operator==(const TalkbackState&) const = default;
};

}  // namespace zevro
