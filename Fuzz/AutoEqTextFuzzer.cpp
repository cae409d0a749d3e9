// Any bytes as AutoEq parametric text or room-measurement filter text, the
// two text forms a user pastes or imports.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ZevroMonitorApp/Headphones/CalibrationImport.h"
#include "ZevroMonitorApp/Headphones/RoomEQWindow.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)zevro::RoomEQWindow::parseAutoEq(text);
    (void)zevro::CalibrationImport::parse(text);
    return 0;
}
