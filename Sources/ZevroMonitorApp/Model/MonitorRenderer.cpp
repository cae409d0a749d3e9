/*
 * Looks up each renderer's display title by enum position, so the titles must follow the enum's
 * declaration order.
 */
#include "ZevroMonitorApp/Model/MonitorRenderer.h"

#include <array>

namespace zevro {

std::string_view title(MonitorRenderer renderer) {
    static constexpr std::array<std::string_view, 4> titles{"Off", "Dolby", "Apple Spatial", "FENTO Room"};
    return titles[static_cast<std::size_t>(renderer)];
}

}  // namespace zevro
