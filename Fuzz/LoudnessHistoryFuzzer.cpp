// Any bytes as one line of a loudness history file: a sample or a track
// marker, or the reader's own refusal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"
#include "ZevroMonitorApp/Loudness/LoudnessSample.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nlohmann::json line;
    try {
        line = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    try {
        (void)zevro::platform::json_access::asRecord<zevro::LoudnessSample>(line, "sample");
    } catch (const zevro::platform::JsonShapeError&) {
    }
    try {
        (void)zevro::platform::json_access::asRecord<zevro::LoudnessTrackMarker>(line, "marker");
    } catch (const zevro::platform::JsonShapeError&) {
    }
    return 0;
}
