// Any bytes as imported filter text: a correction or one rejection, and a
// correction that claims to be valid holds only finite settings.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ZevroMonitorApp/Headphones/CalibrationImport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = zevro::CalibrationImport::parse(text);
    if (result.rejection && !result.bands.empty()) std::abort();
    if (result.isValid(48000.0)) {
        if (!std::isfinite(result.preampDB) || !std::isfinite(result.gainDB) || !std::isfinite(result.delayMs)) std::abort();
    }
    return 0;
}
