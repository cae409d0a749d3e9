/*
 * Checks headphone correction profiles against fixed ranges and converts profiles and filters to
 * and from JSON through the platform json_access helpers. Reading fills a local profile and
 * assigns it only at the end, so a throw part-way leaves the target untouched.
 */
#include "ZevroMonitorApp/Headphones/HeadphoneProfile.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

namespace ja = platform::json_access;

namespace {

// NaN and infinities fail, and both bounds are inclusive: within(20, 20, 20000) is true.
bool within(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }

}  // namespace

bool HeadphoneProfile::isValid() const {
    // A profile with no filters, or with more than maxFilters, is invalid; 11 filters fails.
    if (filters.empty() || filters.size() > maxFilters) return false;
    // An absent preamp is allowed, but a present one must lie between -24 and 12 dB.
    if (preampDB && !within(*preampDB, -24.0, 12.0)) return false;
    for (const Filter& filter : filters) {
        // Each filter must lie within 20 Hz to 20 kHz, within ±18 dB of gain and within a Q of 0.1
        // to 10; the first filter out of range rejects the whole profile.
        if (!within(filter.frequencyHz, 20.0, 20000.0)) return false;
        if (!within(filter.gainDB, -18.0, 18.0)) return false;
        if (!within(filter.q, 0.1, 10.0)) return false;
    }
    return true;
}

void to_json(nlohmann::json& result, const HeadphoneProfile::Filter& filter) {
    ja::buildAside(result, [&](nlohmann::json& j) {
        j["kind"] = std::string(platform::toString(filter.kind));
        j["frequencyHz"] = ja::requireFiniteForWriting(filter.frequencyHz, "frequencyHz");
        j["gainDB"] = ja::requireFiniteForWriting(filter.gainDB, "gainDB");
        j["q"] = ja::requireFiniteForWriting(filter.q, "q");
    });
}

void from_json(const nlohmann::json& j, HeadphoneProfile::Filter& filter) {
    filter.kind = ja::asEnumeration<HeadphoneProfile::Kind>(ja::require(j, "kind"), "kind",
                                                            platform::fromString<HeadphoneProfile::Kind>);
    filter.frequencyHz = ja::requireDouble(j, "frequencyHz");
    filter.gainDB = ja::requireDouble(j, "gainDB");
    filter.q = ja::requireDouble(j, "q");
}

void to_json(nlohmann::json& result, const HeadphoneProfile& profile) {
    ja::buildAside(result, [&](nlohmann::json& j) {
        j["id"] = profile.id;
        j["name"] = profile.name;
        j["source"] = profile.source;
        ja::writeIfPresent(j, "form", profile.form);
        ja::writeIfPresent(j, "rig", profile.rig);
        ja::writeIfPresent(j, "details", profile.details);
        // The preamp key is written only when a value is present, so reading back yields the same
        // absent optional.
        if (profile.preampDB) j["preampDB"] = ja::requireFiniteForWriting(*profile.preampDB, "preampDB");
        j["filters"] = profile.filters;
    });
}

void from_json(const nlohmann::json& j, HeadphoneProfile& profile) {
    ja::asObject(j, "profile");
    HeadphoneProfile read;
    read.id = ja::requireString(j, "id");
    read.name = ja::requireString(j, "name");
    read.source = ja::requireString(j, "source");
    read.form = ja::optionalString(j, "form");
    read.rig = ja::optionalString(j, "rig");
    read.details = ja::optionalString(j, "details");
    read.preampDB = ja::optionalDouble(j, "preampDB");
    read.filters = ja::asArrayOf(ja::requireArray(j, "filters"), "filters",
                                 ja::asRecord<HeadphoneProfile::Filter>);
    // Moved in only after every field has been read, so a missing key thrown above never leaves a
    // half-filled profile.
    profile = std::move(read);
}

}  // namespace zevro
