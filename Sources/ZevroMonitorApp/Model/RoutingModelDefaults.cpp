/*
 * Builds the starter sources and outputs for a device of a given channel count, each a layout over
 * a contiguous run of channels.
 */
#include "ZevroMonitorApp/Model/RoutingModelDefaults.h"

#include <numeric>

#include "ZevroMonitorApp/Model/Rovoruv.h"
#include "ZevroMonitorApp/Model/Source.h"

namespace zevro {

namespace {

// `count` must not be negative; channelRange(12, 2) gives {12, 13}.
std::vector<std::int64_t> channelRange(std::int64_t first, std::int64_t count) {
    std::vector<std::int64_t> channels(static_cast<std::size_t>(count));
    std::iota(channels.begin(), channels.end(), first);
    return channels;
}

}  // namespace

// Below 2 channels nothing is made; Source B sits on 0–1 until 14 channels, then on 12–13; Source
// C needs 28.
std::vector<Source> RoutingModelDefaults::defaultSources(int n) {
    std::vector<Source> sources;
    if (n < 2) return sources;
    if (n >= 12) sources.emplace_back("source_a", "Source A", "7.1.4", channelRange(0, 12));
    sources.emplace_back("source_b", "Source B", "2.0", channelRange(n >= 14 ? 12 : 0, 2));
    if (n >= 28) sources.emplace_back("source_c", "Source C", "7.1.4", channelRange(16, 12));
    return sources;
}

// With 12 or 13 channels only Rovoruv A is made, on 0–11; from 14 channels Rovoruv B follows on
// 12–13, and below 12 B alone takes 0–1.
std::vector<Rovoruv> RoutingModelDefaults::defaultMonitors(int n) {
    std::vector<Rovoruv> monitors;
    if (n < 2) return monitors;
    if (n >= 12) monitors.emplace_back("monitor_a", "Rovoruv A", "7.1.4", channelRange(0, 12));
    if (n < 12) monitors.emplace_back("monitor_b", "Rovoruv B", "2.0", channelRange(0, 2));
    if (n >= 14) monitors.emplace_back("monitor_b", "Rovoruv B", "2.0", channelRange(12, 2));
    return monitors;
}

}  // namespace zevro
