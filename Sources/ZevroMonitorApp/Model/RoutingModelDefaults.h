#pragma once

#include <vector>

namespace zevro {

struct Rovoruv;
struct Source;

/// The sources and monitors a first start offers for a device of a given
/// width.
namespace RoutingModelDefaults {
    std::vector<Source> defaultSources(int inputChannels);
    std::vector<Rovoruv> defaultMonitors(int outputChannels);
}  // namespace RoutingModelDefaults

}  // namespace zevro
