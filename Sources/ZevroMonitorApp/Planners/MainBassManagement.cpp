/*
 * Turns the bass-management settings of main outputs into engine configurations and keeps those
 * settings consistent. `configurations` visits each active output id once, gathers the main-role
 * outputs with that id, and skips the id when none has bass management enabled. `check` then
 * requires a single candidate with a known identity, offset, layout, device, valid and distinct
 * Sub channels, and ownership of every channel it will touch. `target` turns that candidate into a
 * `BMConfig` and records its Sub channels in the plan, and a refused id gets `bypassMessage` in
 * `errors`. The remaining functions normalise settings for migration and for switching bass
 * management on.
 */
#include "ZevroMonitorApp/Planners/MainBassManagement.h"

#include <algorithm>

#include "ZevroMonitorApp/Model/OutputBinding.h"
#include "ZevroMonitorApp/Model/PluginSettings.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Model/Rovoruv.h"
#include "ZevroMonitorApp/Model/Source.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"

namespace zevro::MainBassManagement {
namespace {

// `check` refuses an output that has more Sub slots than this.
constexpr std::size_t kSubSlots = 4;

// False when the layout is unknown or the index is past its speakers, so channels beyond the
// layout count as non-LFE.
bool isLfeSpeaker(const std::optional<SpeakerLayout>& layout, std::size_t index) {
    return layout && index < layout->speakers.size() && layout->speakers[index].layer == SpeakerLayer::lfe;
}

// A duplicate shrinks the set, so {2, 3, 2} gives a set of 2 against 3 values and fails. An empty
// vector passes.
bool allDistinct(const std::vector<std::int64_t>& values) {
    return std::set<std::int64_t>(values.begin(), values.end()).size() == values.size();
}

// Only L and R trade places; every other label, such as "Ls", comes back unchanged.
std::string_view swappedLeftRight(std::string_view label) {
    if (label == "L") return "R";
    if (label == "R") return "L";
    return label;
}

/// The source's trim for the programme channel an output speaker plays.
float sourceTrim(const Source& source, const SpeakerLayout& sourceLayout, std::string_view label) {
    // 0 dB when the source layout has no programme channel with this label, or the trim list is
    // too short to cover its index.
    const auto index = sourceLayout.indexOfProgramme(label);
    if (!index || static_cast<std::size_t>(*index) >= source.channelTrimDB.size()) return 0.0f;
    return source.channelTrimDB[static_cast<std::size_t>(*index)];
}

/// The one main output behind `id` when every check passes, with what the plan needs of it.
struct Accepted {
    const Rovoruv* monitor = nullptr;
    std::string identity;
    // Joint-space offset of the output's device; device-relative channels plus this give engine
    // channels.
    std::int64_t offset = 0;
    SpeakerLayout layout;
    // Device-relative channels of the output's LFE speakers, used to tell a Sub that shares the
    // LFE channel from one on a speaker channel.
    std::set<std::int64_t> lfeChannels;
};

std::optional<Accepted> check(const std::vector<const Rovoruv*>& candidates, const PlanInputs& in) {
    // Duplicate main outputs with the same id are refused rather than choosing one of them.
    if (candidates.size() != 1) return std::nullopt;
    const Rovoruv& monitor = *candidates.front();
    auto identity = PluginSettings::mainProcessingIdentity(monitor, in.binding, in.available, in.epoch);
    if (!identity) return std::nullopt;
    const auto offset = in.binding.offset(monitor);
    if (!offset) return std::nullopt;
    auto layout = SpeakerLayout::layout(monitor.layoutName);
    // `target` indexes layout speakers by channel-map position, so the two counts must match.
    if (!layout || layout->speakers.size() != monitor.channelMap.size()) return std::nullopt;

    const auto& devices = in.binding.devices;
    const AudioDeviceInfo* device = nullptr;
    // With a UID, the output's device must be among the bound devices; without one, the first
    // bound device is used.
    if (monitor.deviceUID) {
        const auto it = std::find_if(devices.begin(), devices.end(),
                                     [&](const AudioDeviceInfo& d) { return d.uid == *monitor.deviceUID; });
        if (it != devices.end()) device = &*it;
    } else if (!devices.empty()) {
        device = &devices.front();
    }
    if (device == nullptr) return std::nullopt;

    const auto& subs = monitor.bassManagement.subs;
    if (in.quotaRejected.contains(monitor.id) || subs.size() > kSubSlots) return std::nullopt;
    std::vector<std::int64_t> assigned;
    for (const SubSetting& sub : subs) {
        // -1 marks an unassigned Sub slot, which needs no channel.
        if (sub.outCh == -1) continue;
        // Any other negative value, or a channel at or past the device's output count, refuses the
        // output.
        if (sub.outCh < 0 || sub.outCh >= device->outputChannels) return std::nullopt;
        assigned.push_back(sub.outCh);
    }
    if (!allDistinct(assigned)) return std::nullopt;

    // Owned channels are every channel-map entry plus each Sub channel that is not an LFE channel.
    // Example: offset 8, map {0,1,2,3}, LFE on 3. A Sub on 3 adds nothing and owned is
    // {8,9,10,11}. A Sub on 1 adds 9 a second time and fails `allDistinct`. A Sub on 5 adds 13.
    const std::set<std::int64_t> lfeChannels = lfeLocalChannels(monitor);
    std::vector<std::int64_t> owned;
    for (const std::int64_t channel : monitor.channelMap) owned.push_back(*offset + channel);
    for (const std::int64_t channel : assigned) {
        if (!lfeChannels.contains(channel)) owned.push_back(*offset + channel);
    }
    if (!allDistinct(owned)) return std::nullopt;
    // Each owned joint channel must lie within the route planner's table, belong to this output
    // and be active.
    for (const std::int64_t channel : owned) {
        if (channel < 0 || channel >= static_cast<std::int64_t>(in.channelOwners.size())) return std::nullopt;
        if (in.channelOwners[static_cast<std::size_t>(channel)] != monitor.id) return std::nullopt;
        if (!in.activeChannels.contains(channel)) return std::nullopt;
    }
    return Accepted{&monitor, std::move(*identity), *offset, std::move(*layout), lfeChannels};
}

OutputBassManagementTarget target(const Accepted& a, const PlanInputs& in, Plan& plan) {
    const Rovoruv& monitor = *a.monitor;
    const MonitorBassManagement& settings = monitor.bassManagement;
    // A source with an unknown layout is read as 2.0 when looking up trims.
    const SpeakerLayout sourceLayout = SpeakerLayout::layout(in.source.layoutName).value_or(SpeakerLayout::layout2_0());
    // Padding guarantees `channels[k]` exists for every channel-map index k used below.
    const std::vector<BMChannelSetting> channels = paddedChannels(settings.channels, monitor);

    BMConfig config;
    config.stateIdentity = a.identity;
    config.enabled = true;
    config.lfeFilterOn = settings.lfeFilterOn;
    for (std::size_t k = 0; k < monitor.channelMap.size(); ++k) {
        const Speaker& speaker = a.layout.speakers[k];
        const std::string_view label = in.flipLR ? swappedLeftRight(speaker.label) : std::string_view(speaker.label);
        // The Dolby downmix renderer gets no per-channel source trim.
        const float trim =
            monitor.renderer == MonitorRenderer::dolbyDownmix ? 0.0f : sourceTrim(in.source, sourceLayout, label);
        BMChannelConfig c = channelConfig(channels[k], speaker.layer == SpeakerLayer::lfe, trim);
        // The trim is also added to each enabled send, so a -2 dB trim turns an enabled -3 dB send
        // into -5 dB. Disabled sends keep their level.
        for (std::size_t slot = 0; slot < c.sendDB.size(); ++slot) {
            if (c.sendOn[slot]) c.sendDB[slot] += trim;
        }
        // Engine channel is the device offset plus the speaker's device-relative channel.
        config.channels.push_back(BMChannelEntry{static_cast<int>(a.offset + monitor.channelMap[k]), c});
    }
    // Every Sub slot is pushed, unassigned ones as -1, so slot positions stay aligned with the
    // settings.
    for (const SubSetting& sub : settings.subs) {
        const bool isAssigned = sub.outCh >= 0;
        const std::int64_t joint = a.offset + sub.outCh;
        config.subs.push_back(BMSubConfig{isAssigned ? static_cast<int>(joint) : -1, sub.levelDB, sub.delayMs,
                                          sub.muted, sub.solo, sub.phaseInvert});
        if (!isAssigned) continue;
        (a.lfeChannels.contains(sub.outCh) ? plan.lfeSubChannels : plan.subChannels).insert(joint);
    }
    return OutputBassManagementTarget{monitor.id, std::move(config), std::nullopt};
}

}  // namespace

// Copies the crossover fields unchanged. `lfeSendDB` comes from the caller, which passes the
// speaker's source trim.
BMChannelConfig channelConfig(const BMChannelSetting& s, bool isLFE, float lfeSendDB) {
    BMChannelConfig c;
    c.on = s.on;
    c.hpHz = s.hpHz;
    c.hpSlope = s.hpSlope;
    c.sendOn = s.sendOn;
    c.sendDB = s.sendDB;
    c.lpHz = s.lpHz;
    c.lpSlope = s.lpSlope;
    c.delayMs = s.delayMs;
    c.isLFE = isLFE;
    c.lfeSendDB = lfeSendDB;
    return c;
}

// Example: Subs on {-1, 4} give {false, true, false, false}. With no Sub assigned, slot 0 alone is
// set. Slots past the Sub count stay false.
std::array<bool, 4> defaultSendFlags(const MonitorBassManagement& settings) {
    std::array<bool, 4> flags{};
    for (std::size_t k = 0; k < flags.size() && k < settings.subs.size(); ++k) flags[k] = settings.subs[k].outCh >= 0;
    if (std::none_of(flags.begin(), flags.end(), [](bool f) { return f; })) flags[0] = true;
    return flags;
}

// Returns the settings unchanged when any non-LFE speaker already sends somewhere, or when no
// non-LFE speaker is high-passed. Otherwise each high-passed non-LFE speaker gets
// `defaultSendFlags`. Speakers that are not high-passed, and LFE speakers, are left as they are.
// An unknown layout treats every channel as non-LFE.
MonitorBassManagement withDefaultSends(const MonitorBassManagement& settings, const Rovoruv& monitor) {
    const auto layout = SpeakerLayout::layout(monitor.layoutName);
    std::vector<std::size_t> nonLfe;
    for (std::size_t i = 0; i < settings.channels.size(); ++i) {
        if (!isLfeSpeaker(layout, i)) nonLfe.push_back(i);
    }
    const auto sends = [&](std::size_t i) {
        const auto& flags = settings.channels[i].sendOn;
        return std::any_of(flags.begin(), flags.end(), [](bool f) { return f; });
    };
    const bool anySends = std::any_of(nonLfe.begin(), nonLfe.end(), sends);
    const bool anyHighPassed =
        std::any_of(nonLfe.begin(), nonLfe.end(), [&](std::size_t i) { return settings.channels[i].on; });
    if (anySends || !anyHighPassed) return settings;
    MonitorBassManagement result = settings;
    const auto flags = defaultSendFlags(settings);
    for (const std::size_t i : nonLfe) {
        if (result.channels[i].on) result.channels[i].sendOn = flags;
    }
    return result;
}

// Mutates the config in place and reports only outputs whose settings actually compare unequal
// after migration, by name rather than id.
std::vector<std::string> migrateDefaultSends(RoutingConfig& config) {
    std::vector<std::string> changed;
    for (Rovoruv& monitor : config.outputBus.monitors) {
        MonitorBassManagement migrated = withDefaultSends(monitor.bassManagement, monitor);
        if (migrated == monitor.bassManagement) continue;
        monitor.bassManagement = std::move(migrated);
        changed.push_back(monitor.name);
    }
    return changed;
}

// Example: 2 settings, a 6-entry channel map and 6 layout defaults append defaults 2 to 5.
// Positions beyond the layout's defaults get `defaultSetting`.
std::vector<BMChannelSetting> paddedChannels(const std::vector<BMChannelSetting>& channels, const Rovoruv& monitor) {
    std::vector<BMChannelSetting> result = channels;
    if (result.size() >= monitor.channelMap.size()) return result;
    const MonitorBassManagement defaults = MonitorBassManagement::defaultForLayout(monitor.layoutName);
    for (std::size_t i = result.size(); i < monitor.channelMap.size(); ++i)
        result.push_back(i < defaults.channels.size() ? defaults.channels[i] : BMChannelSetting::defaultSetting());
    return result;
}

// Negative channel-map entries are skipped.
std::set<std::int64_t> lfeLocalChannels(const Rovoruv& monitor) {
    std::set<std::int64_t> channels;
    const auto layout = SpeakerLayout::layout(monitor.layoutName);
    for (std::size_t i = 0; i < monitor.channelMap.size(); ++i) {
        if (isLfeSpeaker(layout, i) && monitor.channelMap[i] >= 0) channels.insert(monitor.channelMap[i]);
    }
    return channels;
}

// Existing Sub assignments are kept. Slot 0 is moved only when at least one slot exists, none is
// assigned and the output has an LFE channel. `*lfe.begin()` is the lowest, since the set is
// ordered.
MonitorBassManagement preparedForEnable(const MonitorBassManagement& settings, const Rovoruv& monitor) {
    MonitorBassManagement result = settings;
    result.channels = paddedChannels(settings.channels, monitor);
    auto& subs = result.subs;
    const bool anyAssigned = std::any_of(subs.begin(), subs.end(), [](const SubSetting& s) { return s.outCh >= 0; });
    const auto lfe = lfeLocalChannels(monitor);
    if (!subs.empty() && !anyAssigned && !lfe.empty()) subs[0].outCh = *lfe.begin();
    return result;
}

// Duplicate channel-map values are kept in the result.
std::vector<std::int64_t> subBlockedChannels(const Rovoruv& monitor) {
    const auto lfe = lfeLocalChannels(monitor);
    std::vector<std::int64_t> blocked;
    for (const std::int64_t channel : monitor.channelMap) {
        if (!lfe.contains(channel)) blocked.push_back(channel);
    }
    return blocked;
}

// A bass-managed main output counts here even if `check` would later refuse it.
std::set<std::string> processingIDs(const RoutingConfig& config,
                                    const std::map<std::string, std::vector<AudioUnitInsert>>& racks) {
    std::set<std::string> ids;
    for (const auto& [id, inserts] : racks) {
        if (!inserts.empty()) ids.insert(id);
    }
    for (const Rovoruv& monitor : config.outputBus.monitors) {
        if (monitor.role == MonitorRole::main && monitor.bassManagement.enabled) ids.insert(monitor.id);
    }
    return ids;
}

Plan configurations(const PlanInputs& in) {
    Plan plan;
    std::set<std::string> visited;
    for (const std::string& id : in.config.activeMonitorIDs()) {
        // An id listed more than once among the active outputs is planned only once.
        if (!visited.insert(id).second) continue;
        std::vector<const Rovoruv*> candidates;
        for (const Rovoruv& monitor : in.config.outputBus.monitors) {
            if (monitor.id == id && monitor.role == MonitorRole::main) candidates.push_back(&monitor);
        }
        // Ids with bass management off on every candidate are skipped with no error. When only one
        // of two duplicates is enabled, `check` refuses the count and an error is recorded.
        if (std::none_of(candidates.begin(), candidates.end(),
                         [](const Rovoruv* m) { return m->bassManagement.enabled; }))
            continue;
        const auto accepted = check(candidates, in);
        if (!accepted) {
            plan.errors[id] = bypassMessage;
            continue;
        }
        plan.targets.push_back(target(*accepted, in, plan));
    }
    return plan;
}

}  // namespace zevro::MainBassManagement
