/*
 * Carries out DeviceClock::apply through one Applier object per call. run picks the master device,
 * then sets the hardware clock source, then the sample rate, then the buffer sizes, and stops at
 * the first hard failure. Each write goes through set, which reads the current value, writes,
 * records the old value in journal_, and confirms by repeated reads. rollback replays journal_
 * backwards to restore those values. All reads, writes and pauses go through the Access passed in,
 * and each return path of run ends in finish, which attaches fresh snapshots to the report.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "ZevroCore/Devices/DeviceClock.h"

namespace zevro {
namespace {

using Property = DeviceClock::Property;
using Snapshot = DeviceClock::Snapshot;

// Up to 40 reads per confirmation, with settle called before each read after the first.
constexpr int kConfirmationReads = 40;
// Values closer than 0.5 count as equal, so a rate read back as 47999.8 confirms 48000, while
// buffer sizes or clock IDs that differ by 1 do not.
constexpr double kTolerance = 0.5;

// The closing message when every journalled change was undone, or when nothing had been written
// yet.
const std::string kRestored = "Previous device values restored; output remains muted.";
const std::string kNotRestored =
    "Some values could not be restored — check the interface control panel. Output remains muted.";

bool sameValue(double a, double b) { return std::fabs(a - b) < kTolerance; }

bool isPositiveFinite(const std::optional<double>& value) { return value && std::isfinite(*value) && *value > 0; }

// The integer properties are converted to double, so set, confirmed and rollback compare all three
// properties the same way.
std::optional<double> valueOf(const Snapshot& snapshot, Property property) {
    switch (property) {
        case Property::rate:
            return snapshot.rate;
        case Property::buffer:
            if (snapshot.buffer) return static_cast<double>(*snapshot.buffer);
            return std::nullopt;
        case Property::clockSource:
            if (snapshot.clockSource) return static_cast<double>(*snapshot.clockSource);
            return std::nullopt;
    }
    return std::nullopt;
}

bool isWritable(const Snapshot& snapshot, Property property) {
    switch (property) {
        case Property::rate:
            return snapshot.rateWritable;
        case Property::buffer:
            return snapshot.bufferWritable;
        case Property::clockSource:
            return snapshot.clockWritable;
    }
    return false;
}

/// Shortest text that reads back as the same value; whole values keep a
/// fractional part (96000.0).
std::string shortestDecimal(double value) {
    char text[64];
    const double magnitude = std::fabs(value);
    // Fixed notation is used for zero and for magnitudes from 1e-4 up to 1e16; to_chars without a
    // precision gives the shortest text that reads back exactly, so 0.5 stays 0.5.
    const bool fixed = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    const auto end = fixed ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr
                           : std::to_chars(text, text + sizeof text, value).ptr;
    std::string result(text, end);
    // Adds .0 only when the text is digits and sign alone, so 96000 becomes 96000.0 while 1e+20 is
    // left as it is.
    if (result.find_first_not_of("-0123456789") == std::string::npos) result += ".0";
    return result;
}

/// A rate as a whole number with the fraction dropped; values without a
/// whole-number form print as themselves.
std::string wholeNumber(double value) {
    // Truncates toward zero within the 64-bit range, e.g. 44100.9 prints as 44100.
    if (std::isfinite(value) && std::fabs(value) < 9.2e18) return std::to_string(static_cast<std::int64_t>(value));
    return shortestDecimal(value);
}

// Holds references to its arguments, so it must not outlive them; apply builds and runs it in one
// expression.
class Applier {
public:
    Applier(const DeviceClock::Configuration& configuration, const AudioDeviceInfo& input,
            const AudioDeviceInfo& output, const DeviceClock::Access& access)
        : configuration_(configuration), input_(input), output_(output), access_(access) {}

    DeviceClock::ApplyReport run(const std::vector<AudioDeviceInfo>& devices) {
        // A UID master must be in the device list; otherwise the report carries input and output
        // snapshots but no master snapshot and no rollback result.
        if (configuration_.masterUID) {
            const auto found = std::find_if(devices.begin(), devices.end(), [&](const AudioDeviceInfo& device) {
                return device.uid == *configuration_.masterUID;
            });
            if (found == devices.end()) {
                report_.success = false;
                report_.messages = {"Clock device offline — reconnect the selected device or choose another master."};
                report_.input = access_.read(input_);
                report_.output = access_.read(output_);
                return report_;
            }
            master_ = *found;
        } else {
            // Without a UID, the master is the input when masterIsSource is set and the output
            // otherwise.
            master_ = configuration_.masterIsSource ? input_ : output_;
        }

        // The clock source is checked first against the master's offered list; because nothing has
        // been written yet, an unknown source ends the run as restored without any rollback.
        if (configuration_.hardwareSource) {
            const auto master = access_.read(master_);
            const auto offered = std::any_of(master.clockSources.begin(), master.clockSources.end(),
                                             [&](const auto& source) { return source.id == *configuration_.hardwareSource; });
            if (!offered) {
                report_.success = false;
                report_.messages.push_back("Selected hardware clock source is unavailable on " + master_.name + ".");
                report_.messages.push_back(kRestored);
                report_.rollbackSucceeded = true;
                return finish();
            }
            if (!set(master_, Property::clockSource, static_cast<double>(*configuration_.hardwareSource))) {
                return rollback();
            }
        }

        // With a requested rate, the master is set and the others are aligned to it. With no rate,
        // no UID, no hardware source and the output as master, the input only follows the output
        // softly. In every other case the others align to the master's current rate.
        if (configuration_.sampleRate) {
            if (!isPositiveFinite(configuration_.sampleRate)) return rollback();
            if (!set(master_, Property::rate, *configuration_.sampleRate)) return rollback();
            if (!align()) return rollback();
        } else if (!configuration_.masterUID && !configuration_.hardwareSource && !configuration_.masterIsSource) {
            follow();
        } else if (!align()) {
            return rollback();
        }

        // Buffers are set after any rate change, and a buffer failure also rolls back the earlier
        // clock and rate changes.
        if (configuration_.bufferFrames && !setBuffers(*configuration_.bufferFrames)) return rollback();
        return finish();
    }

private:
    // One journal entry: the value a property had before this run wrote to it.
    struct Change {
        AudioDeviceInfo device;
        Property property;
        double previous;
    };

    void note(std::string message) { report_.messages.push_back(std::move(message)); }

    std::string propertyName(Property property) const { return std::string(DeviceClock::toString(property)); }

    /// Reads until the value is within tolerance of `target`, pausing
    /// between reads.
    bool confirmed(const AudioDeviceInfo& device, Property property, double target) {
        // The first read happens without a pause, so a value that takes effect at once costs no
        // settle.
        for (int read = 0; read < kConfirmationReads; ++read) {
            if (read > 0) access_.settle();
            const auto value = valueOf(access_.read(device), property);
            if (value && sameValue(*value, target)) return true;
        }
        return false;
    }

    bool set(const AudioDeviceInfo& device, Property property, double target) {
        const auto snapshot = access_.read(device);
        const auto current = valueOf(snapshot, property);
        if (!current) {
            note(device.name + ": current " + propertyName(property) + " unavailable; no change applied.");
            return false;
        }
        // A value already within tolerance needs no write and adds nothing to the journal.
        if (sameValue(*current, target)) return true;
        if (!isWritable(snapshot, property)) {
            note(device.name + ": " + propertyName(property) + " is controlled by its driver.");
            return false;
        }
        const auto status = access_.write(device.id, property, target);
        // Journalled even when refused: the device may have half-taken it.
        journal_.push_back({device, property, *current});
        // A refused write and an unconfirmed one both return false, and run then rolls back
        // everything journalled so far.
        if (status != 0) {
            note(device.name + ": " + propertyName(property) + " change failed (OSStatus " + std::to_string(status) +
                 ").");
            return false;
        }
        if (!confirmed(device, property, target)) {
            note(device.name + ": driver did not confirm requested " + propertyName(property) + " " +
                 shortestDecimal(target) + ".");
            return false;
        }
        return true;
    }

    /// The devices other than the master adopt its actual rate.
    bool align() {
        // Uses the master's rate as read back rather than the requested one, so a driver that
        // settled on a value within tolerance sets the pace.
        const auto masterRate = access_.read(master_).rate;
        if (!isPositiveFinite(masterRate)) {
            note("Master sample rate is unavailable.");
            return false;
        }
        for (const auto* device : {&input_, &output_}) {
            // The master is skipped; when input and output are the same device, the second set
            // finds the rate already matching and writes nothing.
            if (device->id != master_.id && !set(*device, Property::rate, *masterRate)) return false;
        }
        return true;
    }

    /// The input adopts the output's rate where it can; failing that is only
    /// a note, and the input's changes are forgotten.
    void follow() {
        // Only run in the default case chosen by run; nothing here can fail the run.
        if (input_.id == output_.id) return;
        const auto outputRate = access_.read(output_).rate;
        if (!isPositiveFinite(outputRate)) return;
        const auto inputRate = access_.read(input_).rate;
        if (!inputRate || sameValue(*inputRate, *outputRate)) return;
        if (set(input_, Property::rate, *outputRate)) return;
        // Dropping the input's entries keeps a later rollback from rewriting a device whose
        // mismatch was only noted, not treated as a failure.
        std::erase_if(journal_, [&](const Change& change) { return change.device.id == input_.id; });
        note(input_.name + " runs at " + wholeNumber(*inputRate) + " Hz, " + output_.name + " at " +
             wholeNumber(*outputRate) + " Hz — set both to the same rate.");
    }

    bool setBuffers(std::int64_t request) {
        // A request below 1 is a hard failure and rolls back the earlier changes.
        if (request < 1) {
            note("Buffer size must be positive.");
            return false;
        }
        std::vector<std::uint32_t> handled;
        for (const auto* device : {&input_, &output_}) {
            // handled makes an input and output that share a device get one buffer write and one
            // note.
            if (std::find(handled.begin(), handled.end(), device->id) != handled.end()) continue;
            handled.push_back(device->id);
            const auto snapshot = access_.read(*device);
            // A fixed buffer is reported and skipped rather than treated as a failure.
            if (!snapshot.bufferWritable) {
                note(device->name + ": fixed buffer " +
                     (snapshot.buffer ? std::to_string(*snapshot.buffer) : std::string("unknown")) + " samples.");
                continue;
            }
            std::int64_t target = request;
            // Clamps only when the maximum is known: a request of 16 with a range of 32 to 4096
            // becomes 32 and is noted as 16 requested, 32 supported.
            if (snapshot.bufferMax) {
                if (snapshot.bufferMin && *snapshot.bufferMin > target) target = *snapshot.bufferMin;
                if (*snapshot.bufferMax < target) target = *snapshot.bufferMax;
            }
            if (!set(*device, Property::buffer, static_cast<double>(target))) return false;
            if (target != request) {
                note(device->name + ": " + std::to_string(request) + " requested, " + std::to_string(target) +
                     " samples supported.");
            }
        }
        return true;
    }

    DeviceClock::ApplyReport rollback() {
        report_.success = false;
        bool ok = true;
        // Undoes changes newest first, so a rate change is reversed before the clock source change
        // that came before it.
        for (auto change = journal_.rbegin(); change != journal_.rend(); ++change) {
            const auto status = access_.write(change->device.id, change->property, change->previous);
            // Confirms even when the write status failed; any failed write or unconfirmed value
            // marks the whole rollback as incomplete.
            if (!confirmed(change->device, change->property, change->previous) || status != 0) ok = false;
        }
        report_.rollbackSucceeded = ok;
        note(ok ? kRestored : kNotRestored);
        return finish();
    }

    DeviceClock::ApplyReport finish() {
        // Fresh snapshots are read on each exit through here, so the report shows the devices as
        // they are after any rollback.
        report_.master = access_.read(master_);
        report_.input = access_.read(input_);
        report_.output = access_.read(output_);
        return report_;
    }

    const DeviceClock::Configuration& configuration_;
    const AudioDeviceInfo& input_;
    const AudioDeviceInfo& output_;
    const DeviceClock::Access& access_;
    AudioDeviceInfo master_;
    // Grows only in set, and only for writes actually attempted; follow may remove the input's
    // entries.
    std::vector<Change> journal_;
    DeviceClock::ApplyReport report_;
};

}  // namespace

DeviceClock::ApplyReport DeviceClock::apply(const Configuration& configuration, const AudioDeviceInfo& input,
                                            const AudioDeviceInfo& output, const std::vector<AudioDeviceInfo>& devices,
                                            const Access& access) {
    return Applier(configuration, input, output, access).run(devices);
}

}  // namespace zevro
