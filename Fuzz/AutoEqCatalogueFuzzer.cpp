// Any bytes as the AutoEq catalogue files (search list and index): read
// into whatever entries they hold, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ZevroMonitorApp/Headphones/HeadphoneCatalogStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)zevro::HeadphoneCatalogStore::parseAutoEqSearch(text);
    (void)zevro::HeadphoneCatalogStore::parseAutoEqIndex(text);
    return 0;
}
