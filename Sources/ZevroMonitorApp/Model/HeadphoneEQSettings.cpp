/*
 * Stores one output's headphone correction as JSON and turns it into a one-line summary. migrated
 * builds the settings from a room record's older headphone fields. Reading starts from defaults
 * and assigns the result only at the end, so a throw leaves the target untouched.
 */
#include "ZevroMonitorApp/Model/HeadphoneEQSettings.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

using namespace platform::json_access;

// The catalog dataset fields have no room counterpart and stay empty.
HeadphoneEQSettings HeadphoneEQSettings::migrated(const RoomSettings& room) {
    HeadphoneEQSettings s;
    s.enabled = room.headphoneEQOn;
    s.preampDB = room.headphonePreampDB;
    s.bands = room.headphoneEQ;
    s.profileID = room.headphoneProfileID;
    s.profileName = room.headphoneProfileName;
    s.profileSource = room.headphoneProfileSource;
    s.profileForm = room.headphoneProfileForm;
    s.profileDetails = room.headphoneProfileDetails;
    s.customEdited = room.headphoneCustomEdited;
    return s;
}

void to_json(nlohmann::json& j, const HeadphoneEQSettings& s) {
    j = nlohmann::json{{"enabled", s.enabled},
                       {"preampDB", floatForWriting(s.preampDB, "preampDB")},
                       {"bands", s.bands},
                       {"customEdited", s.customEdited}};
    writeIfPresent(j, "profileID", s.profileID);
    writeIfPresent(j, "profileName", s.profileName);
    writeIfPresent(j, "profileSource", s.profileSource);
    writeIfPresent(j, "profileForm", s.profileForm);
    writeIfPresent(j, "profileDetails", s.profileDetails);
    writeIfPresent(j, "catalogDatasetSource", s.catalogDatasetSource);
    writeIfPresent(j, "catalogDatasetVersion", s.catalogDatasetVersion);
}

void from_json(const nlohmann::json& j, HeadphoneEQSettings& settings) {
    asObject(j, "headphone");
    HeadphoneEQSettings s;
    assignIfPresent(j, "enabled", s.enabled);
    assignIfPresent(j, "preampDB", s.preampDB);
    // A present "bands" array replaces the whole list; a missing one keeps it empty.
    if (const nlohmann::json* bands = optionalArray(j, "bands")) s.bands = asArrayOf(*bands, "bands", asRecord<RoomEQBand>);
    // Each absent text reads as none.
    s.profileID = optionalString(j, "profileID");
    s.profileName = optionalString(j, "profileName");
    s.profileSource = optionalString(j, "profileSource");
    s.profileForm = optionalString(j, "profileForm");
    s.profileDetails = optionalString(j, "profileDetails");
    s.catalogDatasetSource = optionalString(j, "catalogDatasetSource");
    s.catalogDatasetVersion = optionalString(j, "catalogDatasetVersion");
    assignIfPresent(j, "customEdited", s.customEdited);
    settings = std::move(s);
}

std::string HeadphoneEQSettings::summaryLine() const {
    // An empty profile name counts as missing. The text then depends only on whether any bands are
    // loaded.
    if (!profileName || profileName->empty()) return bands.empty() ? "No curve loaded" : "Custom curve";
    std::string line = *profileName;
    // Non-empty source, form and details are appended in that order, each after a separator.
    for (const std::optional<std::string>* part : {&profileSource, &profileForm, &profileDetails}) {
        if (*part && !(*part)->empty()) line += " \u00B7 " + **part;
    }
    // The edited suffix is added only to profile lines.
    if (customEdited) line += " (edited)";
    return line;
}

}  // namespace zevro
