/*
 * Turns what the user typed into a driver command and runs commands against the driver through the
 * held access functions. createCommand only validates and never calls the driver. perform reads
 * the list, checks capacity for creates only, writes, then reads the list again. It judges success
 * from that second read rather than from the write, and every failure surfaces as a
 * VirtualDeviceError of one case.
 */
#include "ZevroMonitorApp/Settings/VirtualDeviceService.h"

#include <algorithm>

#include "Platform/Text/UnicodeText.h"
#include "ZevroMonitorApp/Settings/VirtualDeviceError.h"

namespace zevro {
namespace {

constexpr std::string_view kNamePrefix = "FENTO ";
// Applied to the trimmed name before the prefix is added, so the final name can exceed this by the
// prefix's length; a 120-byte trimmed name without the prefix passes and grows.
constexpr std::size_t kMostNameBytes = 120;
constexpr std::int64_t kMostChannels = 64;

// Judges only the list read after the write. A create counts when some record has its uid and
// channel count, and a delete counts when no record has its uid. Any other command alternative
// counts only when the list is empty.
bool tookEffect(const VirtualDeviceCommand& command, const VirtualDeviceSnapshot& after) {
    const auto& records = after.records;
    if (const auto* create = std::get_if<VirtualDeviceCommand::Create>(&command.value)) {
        // The name is not compared: the driver may adjust it.
        return std::any_of(records.begin(), records.end(), [&](const VirtualDeviceRecord& record) {
            return record.uid == create->uid && record.channels == create->channels;
        });
    }
    if (const auto* remove = std::get_if<VirtualDeviceCommand::Delete>(&command.value)) {
        return std::none_of(records.begin(), records.end(),
                            [&](const VirtualDeviceRecord& record) { return record.uid == remove->uid; });
    }
    return records.empty();
}

}  // namespace

VirtualDeviceCommand VirtualDeviceService::createCommand(const std::string& name, std::int64_t channels,
                                                         const std::string& uid) {
    const std::string trimmed = platform::trimmingWhitespaceAndNewlines(name);
    if (trimmed.empty() || trimmed.size() > kMostNameBytes) {
        throw VirtualDeviceError(VirtualDeviceError::Case::invalidName);
    }
    // The prefix test runs on the trimmed text, so leading spaces before an already prefixed name
    // do not cause a second prefix.
    const std::string deviceName = trimmed.starts_with(kNamePrefix) ? trimmed : std::string(kNamePrefix) + trimmed;
    // Checked on the prefixed name, so the prefix itself is part of what is scanned.
    if (platform::containsControlOrFormat(deviceName)) throw VirtualDeviceError(VirtualDeviceError::Case::invalidName);
    // Runs after the name checks, so input with both a bad name and 0 channels reports
    // invalidName.
    if (channels < 1 || channels > kMostChannels) throw VirtualDeviceError(VirtualDeviceError::Case::invalidChannels);
    return VirtualDeviceCommand::create(deviceName, channels, uid);
}

VirtualDeviceSnapshot VirtualDeviceService::perform(const VirtualDeviceCommand& command) const {
    // Capacity is judged on this read: with maximum 4 and 4 records a create throws before write
    // is called. Deletes and other commands are never refused here.
    const VirtualDeviceSnapshot before = access_.read();
    if (std::holds_alternative<VirtualDeviceCommand::Create>(command.value) &&
        static_cast<std::int64_t>(before.records.size()) >= before.maximum) {
        throw VirtualDeviceError(VirtualDeviceError::Case::capacity);
    }
    access_.write(command);
    VirtualDeviceSnapshot after = access_.read();
    if (!tookEffect(command, after)) throw VirtualDeviceError(VirtualDeviceError::Case::invalidResponse);
    return after;
}

}  // namespace zevro
