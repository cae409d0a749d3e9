/*
 * Converts loudness history samples and track markers to and from JSON objects, and tells whether
 * a sample's numbers are all finite. Writing passes every number through the json_access writing
 * checks, so a value with no JSON form throws instead of producing a document. Reading first
 * insists on an object, then takes each key through a required accessor.
 */
#include "ZevroMonitorApp/Loudness/LoudnessSample.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

namespace ja = platform::json_access;

// Covers the time as well as the five levels. Target and blocks cannot be non-finite.
bool LoudnessSample::isFinite() const {
    return std::isfinite(t) && std::isfinite(shortTerm) && std::isfinite(momentary) && std::isfinite(integrated) &&
           std::isfinite(truePeak) && std::isfinite(samplePeak);
}

void to_json(nlohmann::json& j, const LoudnessSample& value) {
    // The −∞ levels of an unmeasured sample cannot pass these checks. Calling isFinite first tells
    // whether writing will throw.
    j = {{"t", ja::requireFiniteForWriting(value.t, "t")},
         {"shortTerm", ja::floatForWriting(value.shortTerm, "shortTerm")},
         {"momentary", ja::floatForWriting(value.momentary, "momentary")},
         {"integrated", ja::floatForWriting(value.integrated, "integrated")},
         {"truePeak", ja::floatForWriting(value.truePeak, "truePeak")},
         {"samplePeak", ja::floatForWriting(value.samplePeak, "samplePeak")},
         {"target", value.target},
         {"blocks", value.blocks}};
}

void from_json(const nlohmann::json& j, LoudnessSample& value) {
    // A non-object is rejected before any field is touched. A key that fails later leaves the
    // fields read before it already assigned in value.
    ja::asObject(j, "sample");
    value.t = ja::requireDouble(j, "t");
    value.shortTerm = ja::requireFloat(j, "shortTerm");
    value.momentary = ja::requireFloat(j, "momentary");
    value.integrated = ja::requireFloat(j, "integrated");
    value.truePeak = ja::requireFloat(j, "truePeak");
    value.samplePeak = ja::requireFloat(j, "samplePeak");
    value.target = ja::requireString(j, "target");
    value.blocks = ja::requireInt64(j, "blocks");
}

void to_json(nlohmann::json& j, const LoudnessTrackMarker& value) {
    // A marker carries no level, so only its time needs the finite check.
    j = {{"t", ja::requireFiniteForWriting(value.t, "t")}, {"name", value.name}, {"target", value.target}};
}

void from_json(const nlohmann::json& j, LoudnessTrackMarker& value) {
    ja::asObject(j, "marker");
    value.t = ja::requireDouble(j, "t");
    value.name = ja::requireString(j, "name");
    value.target = ja::requireString(j, "target");
}

}  // namespace zevro
