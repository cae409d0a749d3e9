#pragma once

#include <string>
#include <vector>

#include "Platform/Foundation/EnumTable.h"
#include "ZevroMonitorApp/Actions/MidiBindingTarget.h"

namespace zevro::testing_support {

/// A binding target that records each call in order and keeps the volume
/// and DIM level it was given, clamped like the engine bridge.
class RecordingMidiTarget final : public MidiBindingTarget {
public:
    struct Call {
        std::string what;   // "dispatch", "muted", "dimmed", "volumeDB", "dimDB", "talkback"
        std::string text;   // action raw value or talkback owner
        double value = 0;   // level in dB, or 1/0 for a switch or a hold

        bool operator==(const Call&) const = default;
    };

    std::vector<Call> calls;
    float volume = -20.0f;
    float dimLevel = -20.0f;

    void dispatch(HotKeyAction action) override { calls.push_back({"dispatch", std::string(platform::toString(action)), 0}); }
    void setMuted(bool muted) override { calls.push_back({"muted", "", muted ? 1.0 : 0.0}); }
    void setDimmed(bool dimmed) override { calls.push_back({"dimmed", "", dimmed ? 1.0 : 0.0}); }
    void setVolumeDB(float dB) override {
        volume = clamp(dB, -96.0f);
        calls.push_back({"volumeDB", "", dB});
    }
    void setDimDB(float dB) override {
        dimLevel = clamp(dB, -60.0f);
        calls.push_back({"dimDB", "", dB});
    }
    void performTalkbackEvent(const TalkbackControlRuntime::Event& event, bool fromRemote) override {
        calls.push_back({fromRemote ? "talkback-remote" : "talkback", event.owner, event.on ? 1.0 : 0.0});
    }
    float requestedVolumeDB() const override { return volume; }
    float dimDB() const override { return dimLevel; }

private:
    static float clamp(float dB, float floor) { return dB < floor ? floor : (dB > 0.0f ? 0.0f : dB); }
};

}  // namespace zevro::testing_support
