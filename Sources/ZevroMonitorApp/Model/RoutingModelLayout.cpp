/*
 * Moves sources and outputs to another speaker layout by matching speakers on their labels, and
 * fits channel maps to a device's width. match decides whether a change is allowed and records,
 * for each target speaker, its position in the current layout; withCarriedChannels copies channels
 * and trims along that mapping, and fillNewSpeakers gives unmatched speakers free channels. The
 * output version also carries bass-management and calibration settings and rechecks Sub channels.
 * The remaining functions repair maps that reach past a device, find a free channel run and pick
 * outputs after a device change; nothing is kept between calls.
 */
#include "ZevroMonitorApp/Model/RoutingModelLayout.h"

#include <algorithm>
#include <set>

#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/Model/RoutingModelDefaults.h"
#include "ZevroMonitorApp/Model/Rovoruv.h"
#include "ZevroMonitorApp/Model/Source.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"

namespace zevro {
namespace {

// The limit used when no width is known, and the ceiling of any width given.
constexpr std::int64_t kMaxChannels = 64;

// No width gives 64; 100 becomes 64, and -3 becomes 0, which makes every channel invalid.
std::int64_t boundFor(std::optional<std::int64_t> width) {
    return width ? std::clamp<std::int64_t>(*width, 0, kMaxChannels) : kMaxChannels;
}

/// Every normalised label occurs once: then a label's programme index is its position.
bool hasDistinctLabels(const SpeakerLayout& layout) {
    // A duplicated label makes the later speaker's index point at the earlier one, which fails
    // this test.
    for (std::size_t i = 0; i < layout.speakers.size(); ++i) {
        const auto first = layout.indexOfProgramme(layout.speakers[i].label);
        if (!first || static_cast<std::size_t>(*first) != i) return false;
    }
    return true;
}

// A target is accepted only when it equals the catalogue entry of its own name, so edited copies
// are refused.
bool isCatalogueLayout(const SpeakerLayout& layout) {
    const auto known = SpeakerLayout::layout(layout.name);
    return known && *known == layout;
}

/// How the speakers of a target layout relate to the current one.
struct LayoutMatch {
    SpeakerLayout current;
    /// Entry k: position of target speaker k in the current layout, none for a new speaker.
    std::vector<std::optional<std::size_t>> previous;
    std::int64_t bound = kMaxChannels;

    bool isValid(std::int64_t channel) const { return channel >= 0 && channel < bound; }
};

/// Checks the refusals shared by sources and outputs; none when refused.
template <typename Record>
std::optional<LayoutMatch> match(const Record& record, const SpeakerLayout& target, std::optional<std::int64_t> width) {
    // Refused for a locked record, a non-catalogue target, an unknown current layout, or duplicate
    // labels on either side.
    if (record.locked || !isCatalogueLayout(target)) return std::nullopt;
    auto current = SpeakerLayout::layout(record.layoutName);
    if (!current || !hasDistinctLabels(*current) || !hasDistinctLabels(target)) return std::nullopt;
    LayoutMatch result{*current, {}, boundFor(width)};
    for (const Speaker& speaker : target.speakers) {
        const auto j = current->indexOfProgramme(speaker.label);
        result.previous.push_back(j ? std::optional<std::size_t>(static_cast<std::size_t>(*j)) : std::nullopt);
    }
    return result;
}

template <typename T>
T carried(const std::vector<T>& values, std::optional<std::size_t> j, T fallback) {
    return j && *j < values.size() ? values[*j] : fallback;
}

// Carried channels at or above the bound become -1; with bound 8 a channel 9 is dropped, not
// moved.
std::vector<std::int64_t> carriedMap(const LayoutMatch& m, const std::vector<std::int64_t>& map) {
    std::vector<std::int64_t> result;
    for (const auto j : m.previous) {
        const std::int64_t channel = carried<std::int64_t>(map, j, -1);
        result.push_back(m.isValid(channel) ? channel : -1);
    }
    return result;
}

// New speakers and missing trims start at 0 dB.
std::vector<float> carriedTrims(const LayoutMatch& m, const std::vector<float>& trims) {
    std::vector<float> result;
    for (const auto j : m.previous) result.push_back(carried(trims, j, 0.0f));
    return result;
}

/// Gives new speakers the free channels after the highest assigned one, wrapping round.
void fillNewSpeakers(const LayoutMatch& m, std::vector<std::int64_t>& map, std::set<std::int64_t> used) {
    std::int64_t start = 0;
    for (const std::int64_t channel : map) {
        if (channel >= 0) {
            used.insert(channel);
            start = std::max(start, channel + 1);
        }
    }
    // Capped so each channel below the bound appears exactly once among the candidates.
    start = std::min(start, m.bound);
    std::vector<std::int64_t> candidates;
    for (std::int64_t c = start; c < m.bound; ++c) candidates.push_back(c);
    for (std::int64_t c = 0; c < start; ++c) candidates.push_back(c);
    auto next = candidates.begin();
    for (std::size_t k = 0; k < map.size(); ++k) {
        // Carried speakers keep their slot even when it is -1.
        if (m.previous[k]) continue;
        next = std::find_if(next, candidates.end(), [&](std::int64_t c) { return !used.contains(c); });
        if (next == candidates.end()) break;
        map[k] = *next;
        used.insert(*next);
    }
}

bool hasLfe(const SpeakerLayout& layout) { return !layout.lfeSpeakers().empty(); }

/// What sources and outputs share: the new layout name, and channels and trims by speaker.
template <typename Record>
Record withCarriedChannels(const Record& record, const LayoutMatch& m, const SpeakerLayout& target) {
    Record result = record;
    result.layoutName = target.name;
    result.channelMap = carriedMap(m, record.channelMap);
    result.channelTrimDB = carriedTrims(m, record.channelTrimDB);
    return result;
}

}  // namespace

// None when match refuses; the same layout name returns the output unchanged. Bass-management
// settings follow matched speakers, while new speakers take the target layout's defaults by
// position; calibration follows matched speakers, else defaults. A Sub outside the bound, or on a
// channel used only by non-LFE speakers, becomes unassigned; the rest are reserved so new speakers
// skip them. The LFE filter turns off when the target has no LFE and on when the layout gains one.
std::optional<Rovoruv> RoutingModelLayout::changingLayout(const Rovoruv& monitor, const SpeakerLayout& target,
                                                          std::optional<std::int64_t> outputChannels) {
    const auto m = match(monitor, target, outputChannels);
    if (!m) return std::nullopt;
    if (monitor.layoutName == target.name) return monitor;

    Rovoruv result = withCarriedChannels(monitor, *m, target);

    const MonitorBassManagement targetDefaults = MonitorBassManagement::defaultForLayout(target.name);
    auto& bm = result.bassManagement;
    std::vector<BMChannelSetting> bmChannels;
    std::vector<CalChannelSetting> calChannels;
    for (std::size_t k = 0; k < m->previous.size(); ++k) {
        const auto j = m->previous[k];
        if (j) {
            bmChannels.push_back(carried(monitor.bassManagement.channels, j, BMChannelSetting::defaultSetting()));
        } else {
            bmChannels.push_back(carried(targetDefaults.channels, k, BMChannelSetting::defaultSetting()));
        }
        calChannels.push_back(carried(monitor.calibration.channels, j, CalChannelSetting{}));
    }
    bm.channels = std::move(bmChannels);
    result.calibration.channels = std::move(calChannels);

    std::set<std::int64_t> subChannels;
    for (SubSetting& sub : bm.subs) {
        if (!m->isValid(sub.outCh)) {
            sub.outCh = -1;
            continue;
        }
        bool onSpeaker = false, onLfe = false;
        // A Sub channel that an LFE speaker also uses is kept.
        for (std::size_t k = 0; k < result.channelMap.size(); ++k) {
            if (result.channelMap[k] != sub.outCh) continue;
            onSpeaker = true;
            onLfe = onLfe || target.speakers[k].layer == SpeakerLayer::lfe;
        }
        if (onSpeaker && !onLfe) {
            sub.outCh = -1;
        } else {
            subChannels.insert(sub.outCh);
        }
    }
    // Without a width, new speakers stay at -1.
    if (outputChannels) fillNewSpeakers(*m, result.channelMap, subChannels);

    if (!hasLfe(target)) {
        bm.lfeFilterOn = false;
    } else if (!hasLfe(m->current)) {
        bm.lfeFilterOn = true;
    }
    return result;
}

// As for outputs, but with no bass management or calibration and no channels reserved.
std::optional<Source> RoutingModelLayout::changingLayout(const Source& source, const SpeakerLayout& target,
                                                         std::optional<std::int64_t> inputChannels) {
    const auto m = match(source, target, inputChannels);
    if (!m) return std::nullopt;
    if (source.layoutName == target.name) return source;
    Source result = withCarriedChannels(source, *m, target);
    if (inputChannels) fillNewSpeakers(*m, result.channelMap, {});
    return result;
}

// Replaces the map with identity channels: one per speaker of the known layout, or as many as the
// old map when the layout is unknown. With width 6 a 12-speaker layout gets 0–5, then six -1; Subs
// at or past the width become unassigned, and earlier assignments are lost.
Rovoruv RoutingModelLayout::remapChannels(const Rovoruv& monitor, std::int64_t width) {
    const auto layout = SpeakerLayout::layout(monitor.layoutName);
    const std::size_t count = layout ? layout->speakers.size() : monitor.channelMap.size();
    Rovoruv result = monitor;
    result.channelMap.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const auto channel = static_cast<std::int64_t>(i);
        result.channelMap.push_back(channel < width ? channel : -1);
    }
    for (SubSetting& sub : result.bassManagement.subs) {
        if (sub.outCh >= width) sub.outCh = -1;
    }
    return result;
}

// Only outputs pinned to a present device with at least two outputs, whose map reaches past that
// device, are reset; their ids are returned in bus order.
std::vector<std::string> RoutingModelLayout::repairPinnedChannelMaps(RoutingConfig& config,
                                                                     const std::vector<AudioDeviceInfo>& available) {
    std::vector<std::string> repaired;
    for (Rovoruv& monitor : config.outputBus.monitors) {
        if (!monitor.deviceUID) continue;
        const auto device = std::find_if(available.begin(), available.end(),
                                         [&](const AudioDeviceInfo& d) { return d.uid == *monitor.deviceUID; });
        if (device == available.end() || device->outputChannels < 2) continue;
        const std::int64_t width = device->outputChannels;
        if (std::none_of(monitor.channelMap.begin(), monitor.channelMap.end(),
                         [&](std::int64_t channel) { return channel >= width; }))
            continue;
        monitor = remapChannels(monitor, width);
        repaired.push_back(monitor.id);
    }
    return repaired;
}

std::vector<std::int64_t> RoutingModelLayout::nextFreeChannelRange(
    const std::vector<std::vector<std::int64_t>>& existing, std::int64_t count, std::int64_t deviceChannels) {
    // This pair is returned for bad arguments, when no channel is used yet, or when no run fits;
    // it ignores `count` and may overlap used channels.
    const std::vector<std::int64_t> fallback{0, 1};
    if (deviceChannels < 1 || count < 1 || count > deviceChannels) return fallback;
    std::set<std::int64_t> used;
    for (const auto& map : existing) used.insert(map.begin(), map.end());
    if (used.empty()) return fallback;
    const auto range = [](std::int64_t start, std::int64_t length) {
        std::vector<std::int64_t> channels;
        for (std::int64_t c = start; c < start + length; ++c) channels.push_back(c);
        return channels;
    };
    const std::int64_t highest = *used.rbegin();
    // Prefers the run right after the highest used channel: used 0–11, count 2 and 16 channels
    // give {12, 13}. Otherwise the first gap from 0 wins: used {0, 1, 4–15} gives {2, 3}.
    if (highest + 1 + count <= deviceChannels) return range(highest + 1, count);
    for (std::int64_t start = 0; start <= deviceChannels - count; ++start) {
        const auto first = used.lower_bound(start);
        if (first == used.end() || *first >= start + count) return range(start, count);
    }
    return fallback;
}

// The device is not consulted. An empty list is replaced by the defaults for the channel count;
// the current selection is kept only when the list was not empty and still holds it, else the
// first main output is selected, and with none the selection is not set here.
RoutingModelLayout::MonitorsAfterDeviceChange RoutingModelLayout::monitorsAfterDeviceChange(
    const std::vector<Rovoruv>& current, const std::optional<std::string>& currentSelection,
    const std::optional<AudioDeviceInfo>& /*device*/, int outputChannels) {
    MonitorsAfterDeviceChange result;
    result.monitors = current.empty() ? RoutingModelDefaults::defaultMonitors(outputChannels) : current;
    const auto& monitors = result.monitors;
    const auto has = [&](const std::string& id) {
        return std::any_of(monitors.begin(), monitors.end(), [&](const Rovoruv& m) { return m.id == id; });
    };
    if (!current.empty() && currentSelection && has(*currentSelection)) {
        result.selectedMonitorID = currentSelection;
        return result;
    }
    const auto main =
        std::find_if(monitors.begin(), monitors.end(), [](const Rovoruv& m) { return m.role == MonitorRole::main; });
    if (main != monitors.end()) result.selectedMonitorID = main->id;
    return result;
}

}  // namespace zevro
