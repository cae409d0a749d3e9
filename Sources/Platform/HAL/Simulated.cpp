/*
 * Stands in for the platform audio hardware with an in-memory table of objects: the system object
 * holding the default device IDs, and each device with its properties keyed by address. The
 * property calls read and write that table under one mutex. They consult per-address faults and
 * write behaviours first, journal each call, and queue change notifications to listeners on the
 * main queue. Aggregate devices are built from a JSON description out of existing devices. I/O
 * procs are handed to the SimulatedIO member, which is told whenever a device's rate, buffer size
 * or streams change or the device goes away.
 */
#include "Platform/HAL/Simulated.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Platform/Dispatch/MainQueue.h"

namespace zevro::platform::hal {
namespace {

using Operation = JournalEntry::Operation;

// Copies the raw object representation, so the bytes follow the host's layout and byte order.
template <typename T>
std::vector<std::uint8_t> bytesOf(const T& value) {
    std::vector<std::uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Concatenates the elements the same way; an empty vector gives no bytes and skips the copy
// entirely.
template <typename T>
std::vector<std::uint8_t> bytesOf(const std::vector<T>& values) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Faults and write counters are keyed by object plus the full address, so the same selector in
// another scope or element is a separate entry.
auto faultKey(ObjectID object, const PropertyAddress& address) {
    return std::make_tuple(object, address.selector, address.scope, address.element);
}

PropertyAddress global(std::uint32_t selector) { return {selector, scope::kGlobal, kElementMain}; }

/// A clamped write keeps the value's own width: 8 bytes are a 64-bit float,
/// 4 bytes an unsigned 32-bit integer.
std::vector<std::uint8_t> clamped(const std::vector<std::uint8_t>& bytes, double minimum, double maximum) {
    if (bytes.size() == sizeof(double)) {
        double value = 0;
        std::memcpy(&value, bytes.data(), sizeof value);
        // Example: the 8-byte double 96000 clamped to [44100, 48000] becomes 48000.
        return bytesOf(std::clamp(value, minimum, maximum));
    }
    if (bytes.size() == sizeof(std::uint32_t)) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data(), sizeof value);
        // A 4-byte value of 4096 clamped to [32, 1024] is written back as 1024; the round trip
        // through double is exact for 32-bit integers.
        return bytesOf(static_cast<std::uint32_t>(std::clamp(static_cast<double>(value), minimum, maximum)));
    }
    // Any other width is left as written.
    return bytes;
}

}  // namespace

/// Listeners outlive nothing: a delivery queued on the main queue finds its
/// listener through a weak reference and skips it once it was removed.
struct Simulated::ListenerTable {
    // One registration; nothing stops the same listener being registered again under another ID.
    struct Entry {
        ObjectID object;
        PropertyAddress address;
        PropertyListener listener;
    };
    // Guards the entries and nextID; whenever mutex_ is also taken, it is taken first.
    std::mutex mutex;
    std::map<ListenerID, Entry> entries;
    // IDs start at 1 and only grow, so 0 can stand for a registration that failed.
    ListenerID nextID = 1;
};

// The system object exists from the start with the studio's default input and output devices;
// devices follow in the studio's order, which becomes the device list order.
Simulated::Simulated(const SimulatedStudio& studio) : listeners_(std::make_shared<ListenerTable>()) {
    Object system;
    system.properties[global(selector::kDefaultOutputDevice)].bytes = bytesOf(studio.defaultOutputDevice);
    system.properties[global(selector::kDefaultInputDevice)].bytes = bytesOf(studio.defaultInputDevice);
    objects_[kSystemObject] = std::move(system);
    for (const auto& device : studio.devices) insertDevice(device.id, makeObject(device));
}

Simulated::~Simulated() = default;

Simulated::Object Simulated::makeObject(const SimulatedDevice& device) const {
    Object object;
    auto& props = object.properties;
    // A property is created only when the device supplies the value, so hasProperty and reads
    // report unknown for the rest.
    auto addString = [&](std::uint32_t selector, const std::optional<std::string>& text) {
        if (!text) return;
        auto& property = props[global(selector)];
        property.isString = true;
        property.string = text;
    };
    addString(selector::kDeviceUID, device.uid);
    addString(selector::kName, device.name);
    props[global(selector::kTransportType)].bytes = bytesOf(device.transportType);
    props[{selector::kStreamConfiguration, scope::kInput, kElementMain}].bytes =
        buffer_list::encode(device.inputStreams);
    props[{selector::kStreamConfiguration, scope::kOutput, kElementMain}].bytes =
        buffer_list::encode(device.outputStreams);
    // Rate, buffer size, clock source and mute take their settable flag from the device
    // description.
    if (device.nominalSampleRate) {
        props[global(selector::kNominalSampleRate)] = {bytesOf(*device.nominalSampleRate), false, {},
                                                       device.rateSettable, {}};
    }
    if (!device.availableSampleRates.empty()) {
        props[global(selector::kAvailableNominalSampleRates)].bytes = bytesOf(device.availableSampleRates);
    }
    if (device.bufferFrameSize) {
        props[global(selector::kBufferFrameSize)] = {bytesOf(*device.bufferFrameSize), false, {},
                                                     device.bufferSettable, {}};
    }
    if (device.bufferFrameSizeRange) {
        props[global(selector::kBufferFrameSizeRange)].bytes = bytesOf(*device.bufferFrameSizeRange);
    }
    // Clock source IDs go into one list and names are kept per ID beside the properties;
    // kClockSourceName is only marked as a string, its value looked up in that map with the
    // qualifier at read time.
    if (!device.clockSources.empty()) {
        std::vector<std::uint32_t> ids;
        for (const auto& source : device.clockSources) {
            ids.push_back(source.id);
            if (source.name) object.clockSourceNames[source.id] = source.name;
        }
        props[global(selector::kClockSources)].bytes = bytesOf(ids);
        auto& names = props[global(selector::kClockSourceName)];
        names.isString = true;
    }
    if (!device.clockSource.empty()) {
        props[global(selector::kClockSource)] = {bytesOf(device.clockSource), false, {},
                                                 device.clockSourceSettable, {}};
    }
    auto addScoped = [&](std::uint32_t selector, std::uint32_t scope, const std::optional<std::uint32_t>& value) {
        if (value) props[{selector, scope, kElementMain}].bytes = bytesOf(*value);
    };
    addScoped(selector::kLatency, scope::kInput, device.inputLatency);
    addScoped(selector::kLatency, scope::kOutput, device.outputLatency);
    addScoped(selector::kSafetyOffset, scope::kInput, device.inputSafetyOffset);
    addScoped(selector::kSafetyOffset, scope::kOutput, device.outputSafetyOffset);

    const std::uint32_t muted = device.outputMuted ? 1 : 0;
    if (device.outputMute == MuteControl::main) {
        props[{selector::kMute, scope::kOutput, kElementMain}] = {bytesOf(muted), false, {}, device.muteSettable, {}};
    } else if (device.outputMute == MuteControl::perChannel) {
        std::uint32_t channels = 0;
        for (auto count : device.outputStreams) channels += count;
        for (std::uint32_t element = 1; element <= channels; ++element) {
            props[{selector::kMute, scope::kOutput, element}] = {bytesOf(muted), false, {}, device.muteSettable, {}};
        }
    }
    if (device.nativeInputFormat) {
        props[{selector::kStreamFormat, scope::kInput, kElementMain}].bytes = bytesOf(*device.nativeInputFormat);
    }
    // Answered from the I/O cycle at every read.
    props[global(selector::kDeviceIsRunning)].bytes = bytesOf(std::uint32_t{0});
    // Only devices declared with the aggregate transport can later be removed through
    // destroyAggregateDevice.
    object.isAggregate = device.transportType == transport::kAggregate;
    return object;
}

void Simulated::insertDevice(ObjectID id, Object object) {
    // 0 names no object and 1 is the system object: no device can have them.
    if (id == kObjectUnknown || id == kSystemObject) return;
    // Re-inserting an existing ID replaces its object but keeps its place in the device order.
    objects_[id] = std::move(object);
    if (std::find(deviceOrder_.begin(), deviceOrder_.end(), id) == deviceOrder_.end()) deviceOrder_.push_back(id);
    // Keeps nextID_ past every explicit ID so IDs handed out for plug-ins and aggregates do not
    // collide; at UINT32_MAX it stays put instead of wrapping to 0.
    if (id >= nextID_ && id != UINT32_MAX) nextID_ = id + 1;
}

void Simulated::eraseDevice(ObjectID id) {
    // SimulatedIO hears of the removal before the object goes.
    io_.removed(id);
    objects_.erase(id);
    deviceOrder_.erase(std::remove(deviceOrder_.begin(), deviceOrder_.end(), id), deviceOrder_.end());
}

std::vector<std::uint8_t> Simulated::deviceListBytes() const {
    // A list set through setListedDeviceIDs is returned instead of the real order, whatever
    // objects exist.
    return bytesOf(listedIDs_ ? *listedIDs_ : deviceOrder_);
}

const PropertyFault* Simulated::faultFor(ObjectID object, const PropertyAddress& address) const {
    const auto found = faults_.find(faultKey(object, address));
    return found == faults_.end() ? nullptr : &found->second;
}

Simulated::Property* Simulated::findProperty(ObjectID object, const PropertyAddress& address) {
    const auto found = objects_.find(object);
    if (found == objects_.end()) return nullptr;
    const auto property = found->second.properties.find(address);
    return property == found->second.properties.end() ? nullptr : &property->second;
}

void Simulated::record(Operation operation, ObjectID object, const PropertyAddress& address, Status status,
                       std::vector<std::uint8_t> data) {
    journal_.push_back(JournalEntry{operation, object, address, status, std::move(data)});
    // The journal keeps at most kJournalLimit entries, dropping the oldest first.
    if (journal_.size() > kJournalLimit) journal_.pop_front();
}

void Simulated::notify(ObjectID object, const PropertyAddress& address) {
    // Matching IDs are gathered under the table lock, then each gets its own queued delivery.
    std::vector<ListenerID> matching;
    {
        std::lock_guard guard(listeners_->mutex);
        for (const auto& [id, entry] : listeners_->entries) {
            if (entry.object == object && entry.address == address) matching.push_back(id);
        }
    }
    std::weak_ptr<ListenerTable> table = listeners_;
    for (const ListenerID id : matching) {
        // The delivery holds only a weak reference to the table, so one still queued when the
        // backend is destroyed does nothing.
        MainQueue::shared().async([table, id, object, address] {
            const auto alive = table.lock();
            if (!alive) return;
            PropertyListener listener;
            {
                std::lock_guard guard(alive->mutex);
                const auto found = alive->entries.find(id);
                // The listener is looked up again at delivery time: one removed after the change
                // but before the queue ran is skipped.
                if (found == alive->entries.end()) return;
                listener = found->second.listener;
            }
            // Called with neither lock held, so the listener may call back into this backend.
            listener(object, {address});
        });
    }
}

void Simulated::store(ObjectID object, const PropertyAddress& address, Property& property,
                      std::vector<std::uint8_t> bytes) {
    // A direct store drops any pending confirmation, even when it leaves the value unchanged.
    property.pending.reset();
    // Writing the same bytes neither notifies listeners nor updates the I/O format.
    if (property.bytes == bytes) return;
    property.bytes = std::move(bytes);
    const auto selector = address.selector;
    // These three change what SimulatedIO runs with, so a device gets a fresh format; the system
    // object has no I/O.
    if (selector == selector::kNominalSampleRate || selector == selector::kBufferFrameSize ||
        selector == selector::kStreamConfiguration) {
        if (const auto found = objects_.find(object); found != objects_.end() && object != kSystemObject) {
            io_.formatChanged(object, ioFormat(found->second));
        }
    }
    notify(object, address);
}

SimulatedIO::DeviceFormat Simulated::ioFormat(const Object& object) const {
    SimulatedIO::DeviceFormat format;
    auto bytesAt = [&](const PropertyAddress& address) -> const std::vector<std::uint8_t>* {
        const auto found = object.properties.find(address);
        return found == object.properties.end() ? nullptr : &found->second.bytes;
    };
    if (const auto* rate = bytesAt(global(selector::kNominalSampleRate)); rate && rate->size() == sizeof(double)) {
        std::memcpy(&format.sampleRate, rate->data(), sizeof(double));
    }
    // Without a buffer size property the I/O runs with 512 frames.
    format.bufferFrames = 512;
    if (const auto* frames = bytesAt(global(selector::kBufferFrameSize)); frames && frames->size() >= 4) {
        std::memcpy(&format.bufferFrames, frames->data(), 4);
    }
    // Reads the stream layout as a 32-bit count followed by one 32-bit channel count per stream,
    // stopping early at the end of the bytes: a count of 3 with only two entries present yields
    // two streams.
    auto streams = [&](std::uint32_t scope) {
        std::vector<std::uint32_t> result;
        const auto* bytes = bytesAt({selector::kStreamConfiguration, scope, kElementMain});
        if (!bytes || bytes->size() < 4) return result;
        std::uint32_t count = 0;
        std::memcpy(&count, bytes->data(), 4);
        for (std::uint32_t i = 0; i < count && 4 + (i + 1) * 4 <= bytes->size(); ++i) {
            std::uint32_t channels = 0;
            std::memcpy(&channels, bytes->data() + 4 + i * 4, 4);
            result.push_back(channels);
        }
        return result;
    };
    format.inputStreams = streams(scope::kInput);
    format.outputStreams = streams(scope::kOutput);
    return format;
}

std::int64_t Simulated::outputChannels(const Object& object) const {
    const auto found = object.properties.find({selector::kStreamConfiguration, scope::kOutput, kElementMain});
    if (found == object.properties.end()) return 0;
    return buffer_list::totalChannels(found->second.bytes.data(), found->second.bytes.size());
}

const SimulatedPlugInProperty* Simulated::plugInProperty(ObjectID object, const PropertyAddress& address) const {
    const auto plugIn = plugIns_.find(object);
    // Plug-in properties exist only at global scope and the main element, looked up by selector
    // alone.
    if (plugIn == plugIns_.end() || address.scope != scope::kGlobal || address.element != kElementMain) return nullptr;
    const auto found = plugIn->second.properties.find(address.selector);
    return found == plugIn->second.properties.end() ? nullptr : &found->second;
}

ObjectID Simulated::addPlugIn(const SimulatedPlugIn& plugIn) {
    std::lock_guard guard(mutex_);
    // Plug-ins draw IDs from the same counter as devices but are not in objects_, so calls that
    // check objects_ answer kBadObject for them unless a plug-in property matches first.
    const ObjectID id = nextID_++;
    plugIns_[id] = plugIn;
    return id;
}

Status Simulated::getQualifiedPropertyData(ObjectID object, const PropertyAddress& address,
                                           std::span<const std::uint8_t> qualifier, std::uint32_t& ioSize,
                                           void* data) {
    std::lock_guard guard(mutex_);
    Status result = status::kNoError;
    // Only the system object's bundle-ID translation is answered here, and an injected read status
    // takes precedence over every other check.
    if (const auto* fault = faultFor(object, address); fault && fault->readStatus) {
        result = *fault->readStatus;
    } else if (object != kSystemObject || address != global(selector::kTranslateBundleIDToPlugIn)) {
        result = status::kUnknownProperty;
    } else if (ioSize < sizeof(ObjectID)) {
        result = status::kBadPropertySize;
    }
    if (result != status::kNoError) {
        ioSize = 0;
        record(Operation::getData, object, address, result);
        return result;
    }
    // The qualifier bytes are the bundle ID itself; with several matches the last in map order,
    // the highest ID, wins, and kObjectUnknown is written when none matches.
    const std::string bundleID(qualifier.begin(), qualifier.end());
    ObjectID found = kObjectUnknown;
    for (const auto& [id, plugIn] : plugIns_) {
        if (plugIn.bundleID == bundleID) found = id;
    }
    std::memcpy(data, &found, sizeof found);
    ioSize = sizeof found;
    record(Operation::getData, object, address, result);
    return result;
}

bool Simulated::hasProperty(ObjectID object, const PropertyAddress& address) {
    std::lock_guard guard(mutex_);
    const bool has = (object == kSystemObject && address == global(selector::kDevices)) ||
                     findProperty(object, address) != nullptr || plugInProperty(object, address) != nullptr;
    // The journal's status field records the answer, 1 or 0, rather than an error code.
    record(Operation::hasProperty, object, address, has ? 1 : 0);
    return has;
}

Status Simulated::isPropertySettable(ObjectID object, const PropertyAddress& address, bool& settable) {
    std::lock_guard guard(mutex_);
    Status result = status::kNoError;
    settable = false;
    const auto* fault = faultFor(object, address);
    // Order of checks: an injected status, then the object, then a real property; the device list
    // exists but is never settable.
    if (fault && fault->settableStatus) {
        result = *fault->settableStatus;
    } else if (!objects_.count(object)) {
        result = status::kBadObject;
    } else if (const auto* property = findProperty(object, address)) {
        settable = property->settable;
    } else if (!(object == kSystemObject && address == global(selector::kDevices))) {
        result = status::kUnknownProperty;
    }
    record(Operation::isSettable, object, address, result);
    return result;
}

Status Simulated::getPropertyDataSize(ObjectID object, const PropertyAddress& address, std::uint32_t& size) {
    std::lock_guard guard(mutex_);
    Status result = status::kNoError;
    size = 0;
    const auto* fault = faultFor(object, address);
    if (fault && fault->sizeStatus) {
        result = *fault->sizeStatus;
    } else if (const auto* custom = plugInProperty(object, address)) {
        std::vector<std::uint8_t> bytes;
        result = custom->read(bytes);
        if (result == status::kNoError) size = static_cast<std::uint32_t>(bytes.size());
    } else if (!objects_.count(object)) {
        result = status::kBadObject;
    } else if (object == kSystemObject && address == global(selector::kDevices)) {
        size = static_cast<std::uint32_t>(deviceListBytes().size());
    } else if (const auto* property = findProperty(object, address)) {
        // A string travels as an 8-byte reference.
        size = property->isString ? 8 : static_cast<std::uint32_t>(property->bytes.size());
    } else {
        result = status::kUnknownProperty;
    }
    // An injected reported size replaces the real one only when the query otherwise succeeded.
    if (result == status::kNoError && fault && fault->reportedSize) size = *fault->reportedSize;
    record(Operation::getSize, object, address, result);
    return result;
}

Status Simulated::getPropertyData(ObjectID object, const PropertyAddress& address, std::uint32_t& ioSize,
                                  void* data) {
    std::lock_guard guard(mutex_);
    const auto* fault = faultFor(object, address);
    // Plug-in properties bypass the table unless a read fault is set; the caller's buffer caps
    // what is copied, and returnedSize faults do not apply.
    if (const auto* custom = plugInProperty(object, address); custom && !(fault && fault->readStatus)) {
        std::vector<std::uint8_t> bytes;
        const Status result = custom->read(bytes);
        const std::size_t written = result == status::kNoError ? std::min<std::size_t>(ioSize, bytes.size()) : 0;
        if (written > 0) std::memcpy(data, bytes.data(), written);
        ioSize = static_cast<std::uint32_t>(written);
        record(Operation::getData, object, address, result);
        return result;
    }
    const bool isDeviceList = object == kSystemObject && address == global(selector::kDevices);
    Property* property = isDeviceList ? nullptr : findProperty(object, address);
    Status result = status::kNoError;
    if (fault && fault->readStatus) {
        result = *fault->readStatus;
    } else if (!objects_.count(object)) {
        result = status::kBadObject;
    } else if (!isDeviceList && (!property || property->isString)) {
        result = property ? status::kBadPropertySize : status::kUnknownProperty;
    }
    if (result != status::kNoError) {
        record(Operation::getData, object, address, result);
        return result;
    }
    // Delayed confirmation: confirmAfterReads with 2 reads leaves readsLeft at 1, so the first
    // read decrements it and still sees the old value, and the second read commits and returns the
    // new one; with 1 or 0 reads the very next read commits.
    if (property && property->pending) {
        if (property->pending->readsLeft <= 0) {
            store(object, address, *property, property->pending->bytes);
        } else {
            --property->pending->readsLeft;
        }
    }
    std::vector<std::uint8_t> bytes = isDeviceList ? deviceListBytes() : property->bytes;
    // Whether a device is running is taken from SimulatedIO at each read, not from the stored
    // bytes.
    if (address == global(selector::kDeviceIsRunning)) bytes = bytesOf(std::uint32_t{io_.isRunning(object) ? 1u : 0u});
    std::size_t written = std::min<std::size_t>(ioSize, bytes.size());
    if (fault && fault->returnedSize) written = std::min<std::size_t>(written, *fault->returnedSize);
    if (written > 0) std::memcpy(data, bytes.data(), written);
    // With a returnedSize fault the reported size is the fault's value even when fewer bytes were
    // copied: a 4-byte buffer and returnedSize 8 copy 4 bytes and report 8.
    ioSize = fault && fault->returnedSize ? *fault->returnedSize : static_cast<std::uint32_t>(written);
    record(Operation::getData, object, address, result);

    // Devices marked to vanish are still in the list just returned; they disappear only
    // afterwards, and the device-list listeners are told.
    if (isDeviceList && !vanishing_.empty()) {
        for (const ObjectID id : vanishing_) eraseDevice(id);
        vanishing_.clear();
        notify(kSystemObject, global(selector::kDevices));
    }
    return result;
}

Status Simulated::getPropertyString(ObjectID object, const PropertyAddress& address,
                                    std::optional<std::uint32_t> qualifier, std::optional<std::string>& value) {
    std::lock_guard guard(mutex_);
    value.reset();
    const auto* fault = faultFor(object, address);
    const auto* property = findProperty(object, address);
    Status result = status::kNoError;
    if (fault && fault->readStatus) {
        result = *fault->readStatus;
    } else if (!objects_.count(object)) {
        result = status::kBadObject;
    } else if (!property) {
        result = status::kUnknownProperty;
    } else if (!property->isString) {
        result = status::kBadPropertySize;
    } else if (address.selector == selector::kClockSourceName) {
        const auto& names = objects_.at(object).clockSourceNames;
        const auto found = qualifier ? names.find(*qualifier) : names.end();
        if (found == names.end()) {
            result = status::kIllegalOperation;
        } else {
            value = found->second;
        }
    } else {
        value = property->string;
    }
    // A null-string fault empties the value but keeps whatever status was computed.
    if (fault && fault->nullString) value.reset();
    record(Operation::getString, object, address, result);
    return result;
}

Status Simulated::setPropertyData(ObjectID object, const PropertyAddress& address, std::uint32_t size,
                                  const void* data) {
    std::lock_guard guard(mutex_);
    std::vector<std::uint8_t> bytes(size);
    if (size > 0) std::memcpy(bytes.data(), data, size);
    // A plug-in property goes to its write callback, or fails with kIllegalOperation when it has
    // none; property faults are not consulted here.
    if (const auto* custom = plugInProperty(object, address)) {
        const Status result = custom->write ? custom->write(bytes) : status::kIllegalOperation;
        record(Operation::setData, object, address, result, std::move(bytes));
        return result;
    }
    Property* property = findProperty(object, address);
    Status result = status::kNoError;
    if (!objects_.count(object)) {
        result = status::kBadObject;
    } else if (!property) {
        result = status::kUnknownProperty;
    } else if (!property->settable) {
        result = status::kIllegalOperation;
    } else if (size == 0 || property->isString) {
        result = status::kBadPropertySize;
    }
    if (result == status::kNoError) {
        WriteBehaviour behaviour;
        if (const auto* fault = faultFor(object, address); fault && !fault->writes.empty()) {
            // Each fault counts its own writes: with writes {fail, accept}, the first write fails
            // and every later one is accepted, the last behaviour repeating once the list runs
            // out; only writes that pass the checks above are counted.
            const std::size_t index = writeCounts_[faultKey(object, address)]++;
            behaviour = fault->writes[std::min(index, fault->writes.size() - 1)];
        }
        switch (behaviour.kind) {
            case WriteBehaviour::Kind::accept:
                store(object, address, *property, bytes);
                break;
            case WriteBehaviour::Kind::fail:
                result = behaviour.status;
                break;
            case WriteBehaviour::Kind::confirmAfterReads:
                // The value is held back as pending and only becomes visible on a later read, as
                // getPropertyData counts them down.
                property->pending = Pending{bytes, std::max(0, behaviour.reads - 1)};
                break;
            // Reports success while leaving the value unchanged.
            case WriteBehaviour::Kind::keepOldValue:
                break;
            case WriteBehaviour::Kind::clamp:
                store(object, address, *property, clamped(bytes, behaviour.minimum, behaviour.maximum));
                break;
        }
    }
    // Every attempt is journaled with the bytes sent, whether or not it was accepted.
    record(Operation::setData, object, address, result, std::move(bytes));
    return result;
}

Status Simulated::createAggregateDevice(const nlohmann::json& description, ObjectID& device) {
    std::lock_guard guard(mutex_);
    device = kObjectUnknown;
    // Every exit records the operation with the device ID as it stands, kObjectUnknown on failure.
    auto finish = [&](Status result) {
        record(Operation::createAggregate, device, {}, result);
        return result;
    };
    if (aggregateFaults_.createStatus) return finish(*aggregateFaults_.createStatus);
    // Reports success while leaving the device ID at kObjectUnknown.
    if (aggregateFaults_.zeroDeviceID) return finish(status::kNoError);

    const auto uid = description.find("uid");
    const auto name = description.find("name");
    const auto members = description.find("subdevices");
    // uid and name must be strings; subdevices may be absent but must otherwise be an array.
    if (!description.is_object() || uid == description.end() || !uid->is_string() || name == description.end() ||
        !name->is_string() || (members != description.end() && !members->is_array())) {
        return finish(status::kParameterError);
    }
    auto deviceWithUID = [&](const std::string& wanted) -> const Object* {
        for (const ObjectID id : deviceOrder_) {
            const auto* property = findProperty(id, global(selector::kDeviceUID));
            if (property && property->string == wanted) return &objects_.at(id);
        }
        return nullptr;
    };
    // A UID already used by a listed device is refused.
    if (deviceWithUID(uid->get<std::string>())) return finish(status::kIllegalOperation);

    // Members are placed side by side: one output buffer per member that
    // exists, as wide as that member's outputs.
    std::vector<std::uint32_t> outputStreams;
    std::string memberList;
    if (members != description.end()) {
        for (const auto& member : *members) {
            const auto memberUID = member.find("uid");
            // Malformed entries and UIDs matching no device are skipped silently, so an aggregate
            // can end up with no output streams at all.
            if (!member.is_object() || memberUID == member.end() || !memberUID->is_string()) continue;
            if (const auto* found = deviceWithUID(memberUID->get<std::string>())) {
                outputStreams.push_back(static_cast<std::uint32_t>(outputChannels(*found)));
                if (!memberList.empty()) memberList += '\n';
                memberList += memberUID->get<std::string>();
            }
        }
    }
    // A channel delta fault collapses the members into one stream: members of 2 and 6 channels
    // with delta -3 give a single 5-channel stream, never below 0.
    if (aggregateFaults_.outputChannelDelta != 0) {
        std::int64_t total = 0;
        for (auto channels : outputStreams) total += channels;
        outputStreams = {static_cast<std::uint32_t>(std::max<std::int64_t>(0, total + aggregateFaults_.outputChannelDelta))};
    }

    SimulatedDevice aggregate;
    aggregate.uid = uid->get<std::string>();
    aggregate.name = name->get<std::string>();
    aggregate.transportType = transport::kAggregate;
    aggregate.outputStreams = outputStreams;
    // The aggregate's rate is never settable; it copies the clock device's rate only when that
    // device has an 8-byte rate and the rate is not faulted as unreadable.
    aggregate.rateSettable = false;
    const auto clock = description.find("clock");
    if (clock != description.end() && clock->is_string() && !aggregateFaults_.rateUnreadable) {
        if (const auto* clockDevice = deviceWithUID(clock->get<std::string>())) {
            const auto rate = clockDevice->properties.find(global(selector::kNominalSampleRate));
            if (rate != clockDevice->properties.end() && rate->second.bytes.size() == sizeof(double)) {
                double value = 0;
                std::memcpy(&value, rate->second.bytes.data(), sizeof value);
                aggregate.nominalSampleRate = value;
            }
        }
    }
    // Takes the next free ID; insertDevice then moves nextID_ past it.
    device = nextID_;
    Object object = makeObject(aggregate);
    // Member UIDs are kept as one newline-separated string under the full sub-device list.
    auto& subDevices = object.properties[global(selector::kFullSubDeviceList)];
    subDevices.isString = true;
    subDevices.string = memberList;
    insertDevice(device, std::move(object));
    // The JSON is kept exactly as given, for aggregateDescription.
    descriptions_[device] = description;
    notify(kSystemObject, global(selector::kDevices));
    return finish(status::kNoError);
}

Status Simulated::destroyAggregateDevice(ObjectID device) {
    std::lock_guard guard(mutex_);
    Status result = status::kNoError;
    const auto found = objects_.find(device);
    // An injected destroy status overrides every check, so even a valid aggregate then stays.
    if (aggregateFaults_.destroyStatus) {
        result = *aggregateFaults_.destroyStatus;
    } else if (device == kSystemObject || found == objects_.end()) {
        result = status::kBadObject;
    } else if (!found->second.isAggregate) {
        result = status::kIllegalOperation;
    } else {
        eraseDevice(device);
        notify(kSystemObject, global(selector::kDevices));
    }
    record(Operation::destroyAggregate, device, {}, result);
    return result;
}

Status Simulated::addPropertyListener(ObjectID object, const PropertyAddress& address, PropertyListener listener,
                                      ListenerID& id) {
    std::lock_guard guard(mutex_);
    id = 0;
    Status result = status::kNoError;
    // A registration failure set for a selector applies to every object and scope, before the
    // object is checked.
    if (const auto failure = listenerFailures_.find(address.selector); failure != listenerFailures_.end()) {
        result = failure->second;
    } else if (!objects_.count(object)) {
        result = status::kBadObject;
    } else if (!listener) {
        result = status::kParameterError;
    } else {
        // mutex_ is held before the table's own lock, the same order that notify and removal use.
        std::lock_guard table(listeners_->mutex);
        id = listeners_->nextID++;
        listeners_->entries[id] = {object, address, std::move(listener)};
    }
    record(Operation::addListener, object, address, result);
    return result;
}

Status Simulated::removePropertyListener(ListenerID id) {
    std::lock_guard guard(mutex_);
    Status result = status::kNoError;
    {
        std::lock_guard table(listeners_->mutex);
        // Unknown or already removed IDs give kParameterError; a removal also stops queued
        // deliveries that have not run yet.
        if (listeners_->entries.erase(id) == 0) result = status::kParameterError;
    }
    record(Operation::removeListener, kObjectUnknown, {}, result);
    return result;
}

Status Simulated::createIOProc(ObjectID device, IOClient client, IOProcID& id) {
    // id is cleared before any check so a failed call never leaves a stale ID.
    id = 0;
    std::lock_guard guard(mutex_);
    const auto found = objects_.find(device);
    if (found == objects_.end() || device == kSystemObject) return status::kBadObject;
    // The I/O proc starts from the device's current format; later rate, buffer or stream changes
    // reach it through store.
    return io_.create(device, ioFormat(found->second), std::move(client), id);
}

// The remaining I/O calls go straight to SimulatedIO without taking mutex_.
Status Simulated::destroyIOProc(IOProcID id) { return io_.destroy(id); }

Status Simulated::startIOProc(IOProcID id) { return io_.start(id); }

Status Simulated::stopIOProc(IOProcID id) { return io_.stop(id); }

// An existing device with the same ID is replaced; device-list listeners are notified either way.
void Simulated::addDevice(const SimulatedDevice& device) {
    std::lock_guard guard(mutex_);
    insertDevice(device.id, makeObject(device));
    notify(kSystemObject, global(selector::kDevices));
}

void Simulated::removeDevice(ObjectID device) {
    std::lock_guard guard(mutex_);
    // Unknown IDs and the system object are ignored without notifying anyone.
    if (!objects_.count(device) || device == kSystemObject) return;
    eraseDevice(device);
    notify(kSystemObject, global(selector::kDevices));
}

// Goes through setPropertyValue, so listeners hear of a real change but nothing is journaled.
void Simulated::setDefaultOutputDevice(ObjectID device) {
    setPropertyValue(kSystemObject, global(selector::kDefaultOutputDevice), bytesOf(device));
}

void Simulated::setDefaultInputDevice(ObjectID device) {
    setPropertyValue(kSystemObject, global(selector::kDefaultInputDevice), bytesOf(device));
}

// Writes as the hardware itself would: it creates the property if missing and ignores settable
// flags, faults and the journal; an unknown object is ignored.
void Simulated::setPropertyValue(ObjectID object, const PropertyAddress& address,
                                 const std::vector<std::uint8_t>& bytes) {
    std::lock_guard guard(mutex_);
    const auto found = objects_.find(object);
    if (found == objects_.end()) return;
    store(object, address, found->second.properties[address], bytes);
}

// Replaces any earlier fault at that address and restarts its write count, so the first behaviour
// in the list applies again.
void Simulated::setFault(ObjectID object, const PropertyAddress& address, PropertyFault fault) {
    std::lock_guard guard(mutex_);
    faults_[faultKey(object, address)] = std::move(fault);
    writeCounts_.erase(faultKey(object, address));
}

// nullopt goes back to listing the real devices in order.
void Simulated::setListedDeviceIDs(std::optional<std::vector<ObjectID>> ids) {
    std::lock_guard guard(mutex_);
    listedIDs_ = std::move(ids);
}

// Marking the same device twice has no extra effect; it goes right after the next device-list
// read.
void Simulated::removeAfterNextDeviceListRead(ObjectID device) {
    std::lock_guard guard(mutex_);
    vanishing_.insert(device);
}

// Takes effect for later create and destroy calls.
void Simulated::setAggregateFaults(AggregateFaults faults) {
    std::lock_guard guard(mutex_);
    aggregateFaults_ = faults;
}

void Simulated::failListenerRegistration(std::uint32_t selector, Status status) {
    std::lock_guard guard(mutex_);
    listenerFailures_[selector] = status;
}

// A copy, oldest entry first.
std::vector<JournalEntry> Simulated::journal() const {
    std::lock_guard guard(mutex_);
    return {journal_.begin(), journal_.end()};
}

// Includes failed and plug-in writes, each with the bytes that were sent.
std::vector<JournalEntry> Simulated::writes() const {
    std::lock_guard guard(mutex_);
    std::vector<JournalEntry> result;
    for (const auto& entry : journal_) {
        if (entry.operation == Operation::setData) result.push_back(entry);
    }
    return result;
}

void Simulated::clearJournal() {
    std::lock_guard guard(mutex_);
    journal_.clear();
}

std::optional<nlohmann::json> Simulated::aggregateDescription(ObjectID device) const {
    std::lock_guard guard(mutex_);
    const auto found = descriptions_.find(device);
    if (found == descriptions_.end()) return std::nullopt;
    return found->second;
}

// Takes only the table's lock, counting every live registration across all objects.
std::size_t Simulated::listenerCount() const {
    std::lock_guard guard(listeners_->mutex);
    return listeners_->entries.size();
}

}  // namespace zevro::platform::hal
