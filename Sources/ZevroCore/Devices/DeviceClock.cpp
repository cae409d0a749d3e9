/*
 * Reads and writes the clock properties of one device at a time through AudioHardware and
 * AudioSystem, collecting them into Snapshot values. snapshot gathers every field with its own
 * query, so one unreadable property leaves only its own field absent or false. Helpers in the
 * anonymous namespace turn raw range, array and latency data into checked values. write is the
 * only call here that changes hardware, and Access::hal binds it and snapshot for apply. Nothing
 * is cached between calls.
 */
#include "ZevroCore/Devices/DeviceClock.h"

#include <array>
#include <cmath>
#include <cstring>

#include "Platform/Dispatch/Clock.h"
#include "Platform/HAL/AudioHardware.h"
#include "ZevroCore/Devices/AudioSystem.h"

namespace zevro {
namespace {

namespace hal = platform::hal;
using hal::AudioHardware;

// One table drives both toString and propertyFromString, so the two conversions stay inverse of
// each other.
constexpr std::array<std::pair<DeviceClock::Property, std::string_view>, 3> kPropertyNames{{
    {DeviceClock::Property::rate, "rate"},
    {DeviceClock::Property::buffer, "buffer"},
    {DeviceClock::Property::clockSource, "clockSource"},
}};

// The pause between confirmation reads when Access::hal is used; with apply's 40 reads, a value
// that never settles costs 39 pauses, about 0.975 s per property.
constexpr double kSettleSeconds = 0.025;

hal::PropertyAddress global(std::uint32_t selector) { return {selector, hal::scope::kGlobal, hal::kElementMain}; }

// False both when the query itself fails and when the hardware answers that the property is not
// settable.
bool isSettable(std::uint32_t id, std::uint32_t selector) {
    bool settable = false;
    return AudioHardware::isPropertySettable(id, global(selector), settable) == 0 && settable;
}

/// Whole frames from a range end, fraction dropped; none for an end that is
/// not finite or does not fit.
std::optional<std::int64_t> wholeFrames(double value) {
    // The bounds keep the cast inside the std::int64_t range; a range end of 31.9 becomes 31, and
    // infinity or NaN becomes none.
    if (!std::isfinite(value) || value < -9.2e18 || value > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// Total latency is the reported latency plus the safety offset, e.g. 256 + 24 = 280 frames; a
// missing safety offset counts as 0, but a missing latency makes the whole value absent.
std::optional<std::int64_t> latencyFrames(std::uint32_t id, std::uint32_t scope) {
    const auto latency = AudioSystem::getUInt32(hal::selector::kLatency, scope, id);
    if (!latency) return std::nullopt;
    const auto safety = AudioSystem::getUInt32(hal::selector::kSafetyOffset, scope, id).value_or(0);
    return static_cast<std::int64_t>(*latency) + static_cast<std::int64_t>(safety);
}

/// Reads an array property of `T` whose size is first asked; empty when
/// either call fails or the size is 0.
template <typename T>
std::vector<T> readArray(std::uint32_t id, std::uint32_t selector) {
    std::uint32_t size = 0;
    if (AudioHardware::getPropertyDataSize(id, global(selector), size) != 0 || size < sizeof(T)) return {};
    // The count rounds down, so a 10-byte answer for 4-byte elements gives 2 elements; ioSize then
    // asks for exactly those bytes.
    std::vector<T> values(size / sizeof(T));
    std::uint32_t ioSize = static_cast<std::uint32_t>(values.size() * sizeof(T));
    if (AudioHardware::getPropertyData(id, global(selector), ioSize, values.data()) != 0) return {};
    return values;
}

}  // namespace

// An empty masterUID is stored as none, so apply picks the master from masterIsSource instead of
// searching the device list.
DeviceClock::Configuration::Configuration(std::optional<std::string> masterUID, bool masterIsSource,
                                          std::optional<double> sampleRate, std::optional<std::int64_t> bufferFrames,
                                          std::optional<std::uint32_t> hardwareSource)
    : masterUID(masterUID && masterUID->empty() ? std::nullopt : std::move(masterUID)),
      masterIsSource(masterIsSource),
      sampleRate(sampleRate),
      bufferFrames(bufferFrames),
      hardwareSource(hardwareSource) {}

// Uses the current buffer and rate, e.g. 256 frames at 48000 Hz gives about 5.33 ms; absent when
// either is missing.
std::optional<double> DeviceClock::Snapshot::bufferMilliseconds() const { return milliseconds(buffer, rate); }

// Looks the current source ID up in the offered list; absent when no source is selected or the ID
// is not among clockSources.
std::optional<std::string> DeviceClock::Snapshot::clockName() const {
    if (!clockSource) return std::nullopt;
    for (const auto& source : clockSources) {
        if (source.id == *clockSource) return source.name;
    }
    return std::nullopt;
}

std::string_view DeviceClock::toString(Property property) {
    for (const auto& [value, name] : kPropertyNames) {
        if (value == property) return name;
    }
    // Only reached for a value outside the three enumerators.
    return "rate";
}

std::optional<DeviceClock::Property> DeviceClock::propertyFromString(std::string_view text) {
    for (const auto& [value, name] : kPropertyNames) {
        if (name == text) return value;
    }
    return std::nullopt;
}

// An empty settle is replaced by a no-op, so apply can call settle without checking it.
DeviceClock::Access::Access(Read read, Write write, Settle settle)
    : read(std::move(read)), write(std::move(write)), settle(settle ? std::move(settle) : Settle([] {})) {}

DeviceClock::Access DeviceClock::Access::hal() {
    // Binds the hardware snapshot and write functions, pausing kSettleSeconds at each settle.
    return Access(&DeviceClock::snapshot, &DeviceClock::write, [] { platform::Clock::sleepFor(kSettleSeconds); });
}

std::string DeviceClock::ApplyReport::summary() const {
    std::string text;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i > 0) text += " · ";
        text += messages[i];
    }
    return text;
}

const std::vector<std::int64_t>& DeviceClock::bufferChoices() {
    // A function-local static, built once on first call and returned by reference, so every caller
    // shares one list.
    static const std::vector<std::int64_t> choices{32, 64, 128, 256, 512, 1024, 2048};
    return choices;
}

const std::vector<double>& DeviceClock::sampleRateChoices() {
    static const std::vector<double> choices{44100, 48000, 88200, 96000, 176400, 192000};
    return choices;
}

// Every field comes from a separate query, so a device that answers some properties but not others
// still yields a partial snapshot; bufferMin and bufferMax are set together or not at all.
DeviceClock::Snapshot DeviceClock::snapshot(const AudioDeviceInfo& device) {
    const std::uint32_t id = device.id;
    Snapshot snapshot;
    snapshot.device = device;
    if (const auto range = bufferFrameSizeRange(id)) {
        snapshot.bufferMin = range->first;
        snapshot.bufferMax = range->second;
    }
    snapshot.rate = nominalSampleRate(id);
    if (const auto buffer = AudioSystem::getUInt32(hal::selector::kBufferFrameSize, hal::scope::kGlobal, id)) {
        snapshot.buffer = static_cast<std::int64_t>(*buffer);
    }
    snapshot.rates = availableSampleRates(id);
    snapshot.rateWritable = isSettable(id, hal::selector::kNominalSampleRate);
    snapshot.bufferWritable = isSettable(id, hal::selector::kBufferFrameSize);
    snapshot.clockSource = currentHardwareClockSource(id);
    snapshot.clockSources = hardwareClockSources(id);
    snapshot.clockWritable = isSettable(id, hal::selector::kClockSource);
    snapshot.inputLatencyFrames = latencyFrames(id, hal::scope::kInput);
    snapshot.outputLatencyFrames = latencyFrames(id, hal::scope::kOutput);
    return snapshot;
}

std::optional<double> DeviceClock::nominalSampleRate(std::uint32_t id) {
    return AudioSystem::getFloat64(hal::selector::kNominalSampleRate, hal::scope::kGlobal, id);
}

// Reads the range without asking its size first; a failed read, or an end that wholeFrames
// rejects, makes the whole range absent.
std::optional<std::pair<std::int64_t, std::int64_t>> DeviceClock::bufferFrameSizeRange(std::uint32_t id) {
    hal::ValueRange range;
    std::uint32_t ioSize = sizeof range;
    if (AudioHardware::getPropertyData(id, global(hal::selector::kBufferFrameSizeRange), ioSize, &range) != 0) {
        return std::nullopt;
    }
    const auto minimum = wholeFrames(range.minimum);
    const auto maximum = wholeFrames(range.maximum);
    if (!minimum || !maximum) return std::nullopt;
    return std::make_pair(*minimum, *maximum);
}

std::vector<double> DeviceClock::availableSampleRates(std::uint32_t id) {
    const auto ranges = readArray<hal::ValueRange>(id, hal::selector::kAvailableNominalSampleRates);
    std::vector<double> rates;
    // Keeps only the fixed choices that some reported range covers, with 0.5 Hz slack at each end,
    // in the choices' order; a range 44100 to 48000 yields 44100 and 48000, and a device reporting
    // no ranges yields none.
    for (const double rate : sampleRateChoices()) {
        for (const auto& range : ranges) {
            if (range.minimum - 0.5 <= rate && rate <= range.maximum + 0.5) {
                rates.push_back(rate);
                break;
            }
        }
    }
    return rates;
}

std::vector<DeviceClock::ClockSource> DeviceClock::hardwareClockSources(std::uint32_t id) {
    std::vector<ClockSource> sources;
    // Each source's name is fetched by passing its ID along with the name property; when that
    // fails, the name falls back to text such as "Clock 3".
    for (const auto sourceID : readArray<std::uint32_t>(id, hal::selector::kClockSources)) {
        std::optional<std::string> name;
        const auto status =
            AudioHardware::getPropertyString(id, global(hal::selector::kClockSourceName), sourceID, name);
        sources.push_back({sourceID, status == 0 && name ? *name : "Clock " + std::to_string(sourceID)});
    }
    return sources;
}

std::optional<std::uint32_t> DeviceClock::currentHardwareClockSource(std::uint32_t id) {
    // The property is read as an array and only its first element is taken as the current source;
    // an empty answer means none.
    const auto values = readArray<std::uint32_t>(id, hal::selector::kClockSource);
    if (values.empty()) return std::nullopt;
    return values.front();
}

std::optional<double> DeviceClock::milliseconds(std::optional<std::int64_t> frames, std::optional<double> rate) {
    // Negative frames, a missing rate, or a rate that is not positive and finite all give none,
    // which also rules out division by zero.
    if (!frames || *frames < 0 || !rate || !std::isfinite(*rate) || *rate <= 0) return std::nullopt;
    return static_cast<double>(*frames) / *rate * 1000.0;
}

std::int32_t DeviceClock::write(std::uint32_t id, Property property, double value) {
    // Rejected before any hardware call: no non-finite or negative value is written to any of the
    // three properties.
    if (!std::isfinite(value) || value < 0) return hal::status::kIllegalOperation;
    if (property == Property::rate) {
        // The rate is written as a double, keeping any fraction.
        return AudioHardware::setPropertyData(id, global(hal::selector::kNominalSampleRate), sizeof value, &value);
    }
    // Buffer size and clock source are written as 32-bit integers, so anything above the largest
    // std::uint32_t is refused.
    if (value > 4294967295.0) return hal::status::kIllegalOperation;
    // The fraction is dropped, so 127.9 is written as 127.
    const auto whole = static_cast<std::uint32_t>(value);
    const auto selector = property == Property::buffer ? hal::selector::kBufferFrameSize : hal::selector::kClockSource;
    return AudioHardware::setPropertyData(id, global(selector), sizeof whole, &whole);
}

}  // namespace zevro
