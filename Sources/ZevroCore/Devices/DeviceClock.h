#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZevroCore/Devices/AudioDeviceInfo.h"

namespace zevro {

/// The clock properties of audio devices: nominal rate, I/O buffer size,
/// hardware clock source and latencies. Stateless; every operation blocks in
/// hardware calls and never runs on an audio thread. Unreadable values come
/// back absent, empty or false; nothing here throws.
class DeviceClock {
public:
    /// What `apply` is to bring the devices to.
    struct Configuration {
        /// An empty UID is stored as none.
        Configuration(std::optional<std::string> masterUID, bool masterIsSource, std::optional<double> sampleRate,
                      std::optional<std::int64_t> bufferFrames, std::optional<std::uint32_t> hardwareSource);

        std::optional<std::string> masterUID;
        bool masterIsSource;
        std::optional<double> sampleRate;
        std::optional<std::int64_t> bufferFrames;
        std::optional<std::uint32_t> hardwareSource;
        bool operator==(const Configuration&) const = default;
    };

    struct ClockSource {
        std::uint32_t id = 0;
        std::string name;
        bool operator==(const ClockSource&) const = default;
    };

    /// One device as read at one moment.
    struct Snapshot {
        AudioDeviceInfo device;
        std::optional<double> rate;
        std::optional<std::int64_t> buffer;
        std::vector<double> rates;
        std::optional<std::int64_t> bufferMin;
        std::optional<std::int64_t> bufferMax;
        bool rateWritable = false;
        bool bufferWritable = false;
        std::optional<std::uint32_t> clockSource;
        std::vector<ClockSource> clockSources;
        bool clockWritable = false;
        std::optional<std::int64_t> inputLatencyFrames;
        std::optional<std::int64_t> outputLatencyFrames;

        std::optional<double> bufferMilliseconds() const;
        std::optional<std::string> clockName() const;
        bool operator==(const Snapshot&) const = default;
    };

    enum class Property { rate, buffer, clockSource };
    /// The bare case name: "rate", "buffer", "clockSource".
    static std::string_view toString(Property property);
    static std::optional<Property> propertyFromString(std::string_view text);

    /// The seam through which `apply` reads, writes and pauses.
    struct Access {
        using Read = std::function<Snapshot(const AudioDeviceInfo&)>;
        using Write = std::function<std::int32_t(std::uint32_t, Property, double)>;
        using Settle = std::function<void()>;

        Access(Read read, Write write, Settle settle = [] {});

        /// Bound to the hardware: `snapshot`, `write`, and a 25 ms sleep.
        static Access hal();

        Read read;
        Write write;
        Settle settle;
    };

    struct ApplyReport {
        bool success = true;
        std::optional<Snapshot> master;
        std::optional<Snapshot> input;
        std::optional<Snapshot> output;
        std::vector<std::string> messages;
        std::optional<bool> rollbackSucceeded;

        /// `messages` joined with " · ".
        std::string summary() const;
        bool operator==(const ApplyReport&) const = default;
    };

    static const std::vector<std::int64_t>& bufferChoices();
    static const std::vector<double>& sampleRateChoices();

    static Snapshot snapshot(const AudioDeviceInfo& device);
    static std::optional<double> nominalSampleRate(std::uint32_t id);
    static std::optional<std::pair<std::int64_t, std::int64_t>> bufferFrameSizeRange(std::uint32_t id);
    static std::vector<double> availableSampleRates(std::uint32_t id);
    static std::vector<ClockSource> hardwareClockSources(std::uint32_t id);
    static std::optional<std::uint32_t> currentHardwareClockSource(std::uint32_t id);
    static std::optional<double> milliseconds(std::optional<std::int64_t> frames, std::optional<double> rate);

    /// Brings input and output to the configuration, confirming every write
    /// by reading back and undoing all changes on the first hard failure.
    static ApplyReport apply(const Configuration& configuration, const AudioDeviceInfo& input,
                             const AudioDeviceInfo& output, const std::vector<AudioDeviceInfo>& devices,
                             const Access& access);

private:
    /// One hardware write without confirmation; 'nope' for values the
    /// property cannot hold, before any hardware call.
    static std::int32_t write(std::uint32_t id, Property property, double value);
};

}  // namespace zevro
