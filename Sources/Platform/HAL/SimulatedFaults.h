#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/HAL/HALTypes.h"

namespace zevro::platform::hal {

namespace detail {
/// A default-made `Record` with one field set.
template <typename Record, typename Field, typename Value>
Record withField(Field Record::*field, Value value) {
    Record record;
    record.*field = std::move(value);
    return record;
}
}  // namespace detail

/// How a simulated device answers one write of a property.
struct WriteBehaviour {
    enum class Kind {
        accept,             // the value is taken at once
        fail,               // `status` is returned, nothing changes
        confirmAfterReads,  // the value shows from the `reads`-th read on
        keepOldValue,       // success is reported, the value never changes
        clamp,              // the value is limited to [minimum, maximum]
    };
    Kind kind = Kind::accept;
    Status status = status::kNoError;
    int reads = 1;
    double minimum = 0;
    double maximum = 0;

    static WriteBehaviour accepting() { return {}; }
    static WriteBehaviour failing(Status status) { return {Kind::fail, status}; }
    static WriteBehaviour confirmingAfter(int reads) { return {Kind::confirmAfterReads, status::kNoError, reads}; }
    static WriteBehaviour keepingOldValue() { return {Kind::keepOldValue}; }
    static WriteBehaviour clamping(double minimum, double maximum) {
        return {Kind::clamp, status::kNoError, 1, minimum, maximum};
    }
};

/// Faults of one property of one object. Unset fields behave normally.
struct PropertyFault {
    std::optional<Status> sizeStatus;          // the size query fails
    std::optional<std::uint32_t> reportedSize; // the size query answers this size
    std::optional<Status> readStatus;          // the data read fails
    /// The data read reports this size: smaller writes only that many bytes
    /// (a list that shrank), larger reports more than the caller asked for.
    std::optional<std::uint32_t> returnedSize;
    bool nullString = false;                   // a string read succeeds with no string
    std::optional<Status> settableStatus;      // the settable question fails
    /// One behaviour per write, in order; the last one repeats.
    std::vector<WriteBehaviour> writes;

    static PropertyFault sizeFails(Status status) { return detail::withField(&PropertyFault::sizeStatus, status); }
    static PropertyFault sizeReported(std::uint32_t size) { return detail::withField(&PropertyFault::reportedSize, size); }
    static PropertyFault readFails(Status status) { return detail::withField(&PropertyFault::readStatus, status); }
    static PropertyFault returnsSize(std::uint32_t size) { return detail::withField(&PropertyFault::returnedSize, size); }
    static PropertyFault nullStringValue() { return detail::withField(&PropertyFault::nullString, true); }
    static PropertyFault settableFails(Status status) { return detail::withField(&PropertyFault::settableStatus, status); }
    static PropertyFault writing(std::vector<WriteBehaviour> behaviours) {
        return detail::withField(&PropertyFault::writes, std::move(behaviours));
    }
};

/// Faults of aggregate creation and removal.
struct AggregateFaults {
    std::optional<Status> createStatus;
    bool zeroDeviceID = false;     // creation reports success with id 0
    int outputChannelDelta = 0;    // the device exposes this many more (or fewer) channels
    bool rateUnreadable = false;   // the new device has no nominal rate
    std::optional<Status> destroyStatus;

    static AggregateFaults creationFails(Status status) { return detail::withField(&AggregateFaults::createStatus, status); }
    static AggregateFaults zeroID() { return detail::withField(&AggregateFaults::zeroDeviceID, true); }
    static AggregateFaults channelDelta(int delta) { return detail::withField(&AggregateFaults::outputChannelDelta, delta); }
    static AggregateFaults unreadableRate() { return detail::withField(&AggregateFaults::rateUnreadable, true); }
    static AggregateFaults destroyFails(Status status) { return detail::withField(&AggregateFaults::destroyStatus, status); }
};

/// Faults of a device's I/O cycle.
struct IOFaults {
    std::optional<Status> createStatus;  // registering an I/O client fails
    std::optional<Status> startStatus;   // starting a client fails
    /// The first this many starts report success, but the device does not
    /// run (it reports not running and never calls).
    int silentStarts = 0;
    /// The device reports running but never calls (a dead device).
    bool dead = false;

    static IOFaults registrationFails(Status status) { return detail::withField(&IOFaults::createStatus, status); }
    static IOFaults startFails(Status status) { return detail::withField(&IOFaults::startStatus, status); }
    static IOFaults silentFor(int starts) { return detail::withField(&IOFaults::silentStarts, starts); }
    static IOFaults deadDevice() { return detail::withField(&IOFaults::dead, true); }
};

}  // namespace zevro::platform::hal
