#pragma once

#include <cstdint>
#include <vector>

#include "ZevroCore/DSP/RoomEQBand.h"

namespace zevro {

/// One virtual loudspeaker of the room: its direction (azimuth positive to
/// the listener's left, elevation positive upwards) and the source channel
/// that feeds it (outside the rendered channels: silent).
struct RoomSpeaker {
    float azimuthDeg = 0;
    float elevationDeg = 0;
    std::int64_t sourceChannel = 0;
    bool isLFE = false;

    bool operator==(const RoomSpeaker&) const = default;
};

/// The parameters of the binaural virtual room.
struct RoomParams {
    float roomWidthM = 6;
    float roomDepthM = 8;
    float roomHeightM = 3;
    float listeningDistanceM = 2;
    float dampingLow = 0.3f;
    float dampingHigh = 0.5f;
    float earlyReflectionsDB = 0;
    bool earlyReflectionsEnabled = true;
    float reverbTimeSec = 0.4f;
    float livelinessLow = 0.5f;
    float livelinessHigh = 0.5f;
    float ambienceDB = -12;
    bool lateReverbEnabled = true;
    float masterLevelDB = 0;
    float lfeGainDB = 0;
    bool roomLoudnessCompensation = true;
    std::vector<RoomEQBand> headphoneEQ;  // only the first ten are used
    bool headphoneEQEnabled = false;
    float headphonePreampDB = 0;
    float headYawDeg = 0;
    float headPitchDeg = 0;
    float headRollDeg = 0;

    bool operator==(const RoomParams&) const = default;

    /// True when a field that shapes the impulse responses differs from
    /// `previous` (room size, distance, damping, reflections, LFE gain,
    /// head angles); the others apply without a rebuild.
    bool needsRebuild(const RoomParams& previous) const;

    /// A copy safe to render: every non-finite value takes its default, and
    /// sizes, distances, dampings and levels are held in their usable ranges.
    /// EQ bands with a non-finite value are switched off.
    RoomParams sanitized() const;
};

/// What the room renderer reports.
struct RoomStatus {
    bool configured = false;
    std::int64_t speakers = 0;
    double sampleRate = 0;
    std::int64_t brirTaps = 0;
    std::int64_t partitions = 0;
    std::uint64_t bankRebuilds = 0;
    std::uint64_t skippedBankWrites = 0;
    std::uint64_t renderFailures = 0;
    float loudnessMakeupDB = 0;
    std::int64_t latencyFrames = 0;

    bool operator==(const RoomStatus&) const = default;
};

}  // namespace zevro
