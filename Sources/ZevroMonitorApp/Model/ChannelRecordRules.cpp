/*
 * Implements the shared repairs of channel-mapped records: sizing trims to the layout, clamping
 * the palette index, normalising a hex colour, and describing the channel span.
 */
#include "ZevroMonitorApp/Model/ChannelRecordRules.h"

#include <algorithm>
#include <cctype>

#include "ZevroMonitorApp/Model/SpeakerLayout.h"

namespace zevro::channel_record {

std::vector<float> normalizedTrims(std::string_view layoutName, std::size_t channelMapSize, std::vector<float> trims) {
    const auto layout = SpeakerLayout::layout(layoutName);
    // The length comes from a known layout, else the channel map. Six speakers with two trims
    // gives those two plus four zeros; eight trims are cut to six.
    trims.resize(layout ? layout->speakers.size() : channelMapSize, 0.0f);
    return trims;
}

// -3 becomes 0 and 12 becomes 8.
std::int64_t clampedColorIndex(std::int64_t index) { return std::clamp<std::int64_t>(index, 0, 8); }

// Blanks are trimmed and one leading '#' is dropped, then exactly six hex digits must remain. "
// #a1b2c3 " gives "#A1B2C3". "##a1b2c3" leaves seven characters, so it gives none.
std::optional<std::string> normalizedColorHex(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    std::string_view view = *text;
    while (!view.empty() && isBlank(static_cast<unsigned char>(view.front()))) view.remove_prefix(1);
    while (!view.empty() && isBlank(static_cast<unsigned char>(view.back()))) view.remove_suffix(1);
    if (!view.empty() && view.front() == '#') view.remove_prefix(1);
    if (view.size() != 6) return std::nullopt;
    std::string digits = "#";
    for (char c : view) {
        const auto upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!std::isxdigit(static_cast<unsigned char>(upper))) return std::nullopt;
        digits += upper;
    }
    return digits;
}

std::string channelRangeDescription(const std::vector<std::int64_t>& channelMap) {
    if (channelMap.empty()) return {};
    const auto [low, high] = std::minmax_element(channelMap.begin(), channelMap.end());
    // The map {3, 0, 5} gives 1 and 6 around the separator. An entry of -1 makes the low end 0.
    return std::to_string(*low + 1) + "\u2013" + std::to_string(*high + 1);
}

}  // namespace zevro::channel_record
