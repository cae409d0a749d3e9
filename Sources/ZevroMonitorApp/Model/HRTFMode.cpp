/*
 * Gives each HRTF mode its display title by indexing a table.
 */
#include "ZevroMonitorApp/Model/HRTFMode.h"

#include <array>

namespace zevro {

std::string_view title(HRTFMode mode) {
    static constexpr std::array<std::string_view, 4> titles{"Static", "Static Personalized", "Head Tracking",
                                                            "HT Personalized"};
    // The index is the enum's underlying value, 0 to 3, so the table order must match the
    // declaration order.
    return titles[static_cast<std::size_t>(mode)];
}

}  // namespace zevro
