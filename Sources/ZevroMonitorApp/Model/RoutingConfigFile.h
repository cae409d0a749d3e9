#pragma once

#include <string>
#include <string_view>

#include "ZevroMonitorApp/Model/RoutingConfig.h"

namespace zevro {

/// The text form of "routing.json": one JSON object, pretty-printed with
/// sorted keys, floats in their shortest decimal form.
class RoutingConfigFile {
public:
    /// Throws platform::JsonShapeError, before producing any text, when a
    /// value cannot be expressed (a non-finite float).
    static std::string encode(const RoutingConfig& config);
    /// Throws platform::JsonShapeError for text that is not JSON, for a
    /// top level that is not an object, and for every unreadable value.
    static RoutingConfig decode(std::string_view text);
};

}  // namespace zevro
