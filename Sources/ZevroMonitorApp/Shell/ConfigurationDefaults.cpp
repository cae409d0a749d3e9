/*
 * Lays two buffers over a backing store: pending_ holds written values and removed_ holds removed
 * keys, and each set keeps a key in at most one of them. Reads check removed_, then pending_, then
 * the backing store. Each set decides from its key and the save mode stored in backing whether to
 * write through or buffer. commit pushes both buffers to backing and clears them only when
 * synchronize succeeds. The recursive mutex lets locked methods call others that lock again, as
 * number calls object.
 */
#include "ZevroMonitorApp/Shell/ConfigurationDefaults.h"

#include <array>

namespace zevro {
namespace {

constexpr std::string_view kContinuous = "continuous";

}  // namespace

ConfigurationDefaults::ConfigurationDefaults(std::shared_ptr<platform::UserDefaults> backing, std::string domain)
    : backing_(std::move(backing)), domain_(std::move(domain)) {}

bool ConfigurationDefaults::isPassThroughKey(std::string_view key) {
    static constexpr std::array keys{saveModeKey, backupMinutesKey, backupCountKey};
    for (std::string_view passThrough : keys) {
        if (key == passThrough) return true;
    }
    return false;
}

std::optional<platform::DefaultsValue> ConfigurationDefaults::object(std::string_view key) const {
    std::lock_guard guard(gate_);
    if (removed_.contains(key)) return std::nullopt;
    if (auto found = pending_.find(key); found != pending_.end()) return found->second;
    return backing_->object(key);
}

void ConfigurationDefaults::set(std::string_view key, std::optional<platform::DefaultsValue> value) {
    std::lock_guard guard(gate_);
    bool direct = isPassThroughKey(key);
    if (!direct) {
        // Only the exact text "continuous" writes through; any other mode,
        // known or not, buffers.
        const auto mode = backing_->object(saveModeKey);
        // The mode is read from backing, which always holds it because its key passes through. No
        // stored mode or a non-string mode also writes through, while "manual" would buffer.
        direct = !mode || !mode->isString() || *mode->asString() == kContinuous;
    }
    if (direct) {
        backing_->set(key, std::move(value));
        // Drops any buffered entry for the key so that a later commit cannot overwrite this direct
        // write with an older value.
        if (auto found = pending_.find(key); found != pending_.end()) pending_.erase(found);
        if (auto found = removed_.find(key); found != removed_.end()) removed_.erase(found);
        return;
    }
    if (value) {
        pending_.insert_or_assign(std::string(key), std::move(*value));
        if (auto found = removed_.find(key); found != removed_.end()) removed_.erase(found);
    } else {
        if (auto found = pending_.find(key); found != pending_.end()) pending_.erase(found);
        // Recorded so object reports the key absent even though backing still holds it until
        // commit.
        removed_.emplace(key);
    }
}

// Callers hold gate_; because a key sits in only one buffer, applying writes before removals gives
// the same result as the reverse.
platform::DefaultsDictionary ConfigurationDefaults::overlay(platform::DefaultsDictionary base) const {
    for (const auto& [key, value] : pending_) base.insert_or_assign(key, value);
    for (const std::string& key : removed_) base.erase(key);
    return base;
}

platform::DefaultsDictionary ConfigurationDefaults::dictionaryRepresentation() const {
    std::lock_guard guard(gate_);
    return overlay(backing_->dictionaryRepresentation());
}

platform::DefaultsDictionary ConfigurationDefaults::applicationValues() const {
    std::lock_guard guard(gate_);
    return overlay(backing_->persistentDomain(domain_).value_or(platform::DefaultsDictionary{}));
}

std::optional<double> ConfigurationDefaults::number(std::string_view key) const {
    const auto value = object(key);
    return value ? value->numberOrBoolValue() : std::nullopt;
}

bool ConfigurationDefaults::boolValue(std::string_view key) const {
    const auto value = number(key);
    // *value == *value is false for NaN, so NaN reads false, while 0.5 reads true.
    return value && *value != 0.0 && *value == *value;
}

std::int64_t ConfigurationDefaults::integerValue(std::string_view key) const {
    const auto value = object(key);
    if (!value) return 0;
    // A stored integer is returned exactly; a double or bool goes through saturatingInteger, and a
    // string gives no number and so 0.
    if (const auto* integer = value->asInteger()) return *integer;
    const auto reading = value->numberOrBoolValue();
    return reading ? platform::saturatingInteger(*reading) : 0;
}

float ConfigurationDefaults::floatValue(std::string_view key) const { return static_cast<float>(doubleValue(key)); }

double ConfigurationDefaults::doubleValue(std::string_view key) const { return number(key).value_or(0.0); }

bool ConfigurationDefaults::commit() {
    std::lock_guard guard(gate_);
    for (const auto& [key, value] : pending_) backing_->set(key, value);
    // Writes go in before removals. When synchronize fails the buffers are kept, so readers still
    // see them and a later commit sends them again.
    for (const std::string& key : removed_) backing_->removeObject(key);
    const bool ok = backing_->synchronize();
    if (ok) {
        pending_.clear();
        removed_.clear();
    }
    return ok;
}

platform::DefaultsDictionary ConfigurationDefaults::pending() const {
    std::lock_guard guard(gate_);
    // Copied under the lock, so the caller gets one consistent snapshot rather than a live view.
    return pending_;
}

std::set<std::string, std::less<>> ConfigurationDefaults::removed() const {
    std::lock_guard guard(gate_);
    return removed_;
}

bool ConfigurationDefaults::hasBufferedChanges() const {
    std::lock_guard guard(gate_);
    return !pending_.empty() || !removed_.empty();
}

}  // namespace zevro
