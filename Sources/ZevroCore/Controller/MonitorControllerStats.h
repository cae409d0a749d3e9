#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zevro {

/// One reading of the whole engine: each source is read under its own lock,
/// so the record is consistent within a source but not across sources.
struct MonitorControllerStats {
    bool isRunning = false;
    bool muted = false;
    bool dimmed = false;
    float volumeDB = 0.0f;
    std::string sourceName;
    std::string sinkName;
    std::int64_t negotiatedChannels = 64;
    double sampleRate = 0.0;
    std::uint64_t callbacks = 0;
    std::uint64_t frames = 0;
    std::uint64_t nonZeroCallbacks = 0;
    float capturePeak = 0.0f;
    float captureRMS = 0.0f;
    std::uint64_t ringWrites = 0;
    std::uint64_t ringReads = 0;
    std::uint64_t ringOverruns = 0;
    std::uint64_t ringUnderruns = 0;
    std::vector<std::int64_t> route;
    float effectiveGainChannel0 = 0.0f;
    std::uint64_t renderFramesWrittenToSink = 0;
    std::uint64_t renderNonZeroFrames = 0;
    std::uint64_t renderUnderruns = 0;
    float outputPeak = 0.0f;
    float outputRMS = 0.0f;
    std::vector<float> outputPeaks;
    std::vector<float> outputRMSs;
    bool monoEnabled = false;
    bool soloActive = false;
    std::vector<bool> outputMutes;
    std::vector<bool> outputSolos;
    bool talkbackEnabled = false;
    float talkbackLevelDB = 0.0f;
    bool talkbackAvailable = false;
    std::string talkbackDeviceName;
    std::vector<bool> phaseInverts;
};

}  // namespace zevro
