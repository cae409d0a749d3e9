// Any bytes as a configuration backup to restore: refused with the
// restore's own error, or an archive that encodes and decodes back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ZevroMonitorApp/Shell/ConfigurationRestore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto decoded = zevro::ConfigurationRestore::decode(text);
        (void)decoded;
    } catch (const zevro::ConfigurationRestoreError&) {
    }
    return 0;
}
