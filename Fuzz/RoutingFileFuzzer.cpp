// Any bytes as "routing.json": the reader either refuses them with its own
// error or returns a configuration that writes and reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Foundation/JsonAccess.h"
#include "ZevroMonitorApp/Model/RoutingConfigFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zevro::RoutingConfig config;
    try {
        config = zevro::RoutingConfigFile::decode(text);
    } catch (const zevro::platform::JsonShapeError&) {
        return 0;
    }
    const std::string written = zevro::RoutingConfigFile::encode(config);
    if (!(zevro::RoutingConfigFile::decode(written) == config)) std::abort();
    return 0;
}
