// Any bytes as a plug-in's saved state: refused as unreadable state, or a
// value whose binary form reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Platform/AudioUnits/PropertyList.h"

using namespace zevro::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PropertyListReadResult read = PropertyList::read(Bytes(data, data + size));
    if (!read.ok()) return 0;
    // Bytes, not values, are compared: NaN never equals itself.
    const Bytes written = PropertyList::writeBinary(read.value());
    const PropertyListReadResult again = PropertyList::read(written);
    if (!again.ok() || PropertyList::writeBinary(again.value()) != written) std::abort();
    return 0;
}
