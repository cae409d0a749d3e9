/*
 * Builders for planner tests: a two-layout downmix table, the factory renderer profiles keyed by
 * name, a decibel-to-gain helper, and shorthand for cue targets, AudioUnit inserts and cue roles.
 * SpeakersAndHeadphones builds one complete two-device scene whose binding, channel owners, cue
 * pair and epochs agree with each other.
 */
#pragma once

#include <cmath>
#include <string>

#include "ZevroCore/Hosting/AudioUnitInsert.h"
#include "ZevroMonitorApp/Model/OutputBinding.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"

#include "ZevroMonitorApp/Planners/DolbyDownmixTable.h"
#include "ZevroMonitorApp/Planners/RendererProfileStore.h"
#include "ZevroMonitorApp/Planners/RoutingEngine.h"
#include "ZevroMonitorApp/Support/RoutingFixtures.h"

namespace zevro::testing_support {

/// A small downmix table: stereo passes through, 5.1 folds to stereo by the
/// usual equations with the LFE as a "-inf" send.
inline DolbyDownmixTable::Table smallDownmixTable() {
    // Each layout maps an input channel label to sends written as "Layout|channel" with a gain
    // string, and the strings are kept as written.
    return {
        {"Stereo", {{"L", {{"Stereo|L", "u"}}}, {"R", {{"Stereo|R", "u"}}}}},
        {"Surround 5.1",
         {{"L", {{"Stereo|L", "u"}}},
          {"R", {{"Stereo|R", "u"}}},
          {"C", {{"Stereo|L", "-3"}, {"Stereo|R", "-3"}}},
          {"LFE", {{"Stereo|L", "-inf"}, {"Stereo|R", "-inf"}}},
          {"Ls", {{"Stereo|L", "-3"}}},
          {"Rs", {{"Stereo|R", "-3"}}}}},
    };
}

// Each entry is keyed by the profile's own name, so a lookup by name finds the same profile.
inline RoutingEngine::Profiles factoryProfiles() {
    return {{RendererProfileStore::factoryDirect().name, RendererProfileStore::factoryDirect()},
            {RendererProfileStore::factorySplit().name, RendererProfileStore::factorySplit()}};
}

// Turns decibels into linear amplitude: 0 dB gives 1, -6 dB gives 10^(-0.3), about 0.501.
inline float decibels(float dB) { return std::pow(10.0f, dB / 20.0f); }

// A cue target is an output with no device UID, so callers set deviceUID themselves when it
// matters.
inline Rovoruv cueTarget(std::string id, MonitorRole role, std::vector<std::int64_t> map, std::string layout = "2.0") {
    return output(std::move(id), std::move(layout), std::move(map), std::nullopt, role);
}

inline AudioUnitInsert insert(std::string id, bool bypassed = false) {
    AudioUnitInsert i;
    i.id = std::move(id);
    i.name = "Probe";
    i.bypassed = bypassed;
    return i;
}

// The index wraps modulo 4, so indices 0 to 3 give cue A to D and index 5 gives cue B again.
inline MonitorRole cueRole(int index) {
    static constexpr MonitorRole roles[] = {MonitorRole::cueA, MonitorRole::cueB, MonitorRole::cueC, MonitorRole::cueD};
    return roles[index % 4];
}

/// Speakers on device "D" (joint channels 0-7, selected), a headphone output
/// and a cue A target on device "H" (joint 8-11); the main route gives the
/// speakers 0/1 and the headphones 8/9, the cue fold plays on 10/11.
struct SpeakersAndHeadphones {
    // The arguments are uid, outputs, inputs, id: D has 8 outputs and id 7, H has 4 outputs and id
    // 9. The binding offsets put H's local channels 0 to 3 at joint channels 8 to 11.
    AudioDeviceInfo d = device("D", 8, 0, 7), h = device("H", 4, 0, 9);
    RoutingConfig config;
    OutputBinding binding{{d, h}, {{"D", 0}, {"H", 8}}, {}};
    std::vector<AudioDeviceInfo> available{d, h};
    // There is one owner slot per engine channel. The constructor fills only the channels the main
    // route uses.
    RoutingEngine::ChannelOwners owners = RoutingEngine::ChannelOwners(RoutingEngine::maxChannels);
    std::vector<RoutingEngine::CuePair> pairs{{"cue", 0, 10, 11, {}}};
    std::uint64_t epoch = 5;
    std::vector<std::uint64_t> busEpochs{21, 22, 23, 24};

    SpeakersAndHeadphones() {
        config.outputBus.device = d;
        // The headphone output's local channels 0 and 1 on H land at joint 8 and 9 through H's
        // offset of 8.
        Rovoruv hp = output("hp", "2.0", {0, 1}, "H");
        hp.isActive = true;
        // The cue target's local 2 and 3 on H become joint 10 and 11, the channels of the cue pair
        // above.
        Rovoruv cue = cueTarget("cue", MonitorRole::cueA, {2, 3});
        cue.deviceUID = "H";
        config.outputBus.monitors = {output("spk", "2.0", {0, 1}), hp, cue};
        config.selectedMonitorID = "spk";
        // The owners must agree with the monitors: spk on joint 0 and 1, hp on 8 and 9.
        owners[0] = owners[1] = "spk";
        owners[8] = owners[9] = "hp";
    }
    // Indexes the monitors in the order spk, hp, cue, so k must be below 3 unless a test adds
    // more.
    Rovoruv& monitor(std::size_t k) { return config.outputBus.monitors[k]; }
};

}  // namespace zevro::testing_support
