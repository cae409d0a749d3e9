/*
 * Builds sources and converts them to and from JSON. Shared channel fields go through
 * `channel_record`; the cue sends, device and inserts are handled here. Reading fills a local
 * `Source` and assigns it only at the end, so a throw leaves the target unchanged.
 */
#include "ZevroMonitorApp/Model/Source.h"

#include "ZevroMonitorApp/Model/ChannelRecordRules.h"

namespace zevro {

Source::Source(std::string id_, std::string name_, std::string layoutName_, std::vector<std::int64_t> channelMap_)
    : id(std::move(id_)), name(std::move(name_)), layoutName(std::move(layoutName_)), channelMap(std::move(channelMap_)) {
    // Runs last so the trim rules see the final channel map, which gives one 0 dB trim per
    // speaker.
    repair();
}

void Source::repair() { channel_record::repair(*this); }

std::optional<std::string> Source::normalizedColorHex(const std::optional<std::string>& text) {
    return channel_record::normalizedColorHex(text);
}

std::string Source::channelRangeDescription() const { return channel_record::channelRangeDescription(channelMap); }

void to_json(nlohmann::json& result, const Source& s) {
    // Built aside: a throw must leave `result` untouched, or the library leaks it.
    nlohmann::json j = nlohmann::json::object();
    channel_record::writeFields(j, s);
    j["cueSends"] = s.cueSends;
    // Leaving out an absent device or an empty insert list matches reading, where a missing key
    // keeps the default, so these values survive a round trip.
    if (s.device) j["device"] = *s.device;
    if (!s.audioUnitInserts.empty()) j["audioUnitInserts"] = s.audioUnitInserts;
    result = std::move(j);
}

void from_json(const nlohmann::json& j, Source& source) {
    using namespace platform::json_access;
    Source s;
    channel_record::readFields(j, s);
    if (const nlohmann::json* sends = optionalArray(j, "cueSends")) {
        // Sends read from a file go through `normalizedSends` before they are stored.
        s.cueSends = CueSend::normalizedSends(asArrayOf(*sends, "cueSends", asRecord<CueSend>));
    }
    if (const nlohmann::json* device = optional(j, "device")) s.device = asRecord<AudioDeviceInfo>(*device, "device");
    if (const nlohmann::json* inserts = optionalArray(j, "audioUnitInserts")) {
        s.audioUnitInserts = asArrayOf(*inserts, "audioUnitInserts", asRecord<AudioUnitInsert>);
    }
    source = std::move(s);
}

}  // namespace zevro
