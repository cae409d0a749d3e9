#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace zevro {

/// Developer probes of the engine against audio hardware, run from the
/// command line before the application starts: no model, no preferences and
/// no file is touched. They use the hardware the process installed (the
/// simulated studio unless a real backend is asked for). Each prints its
/// lines and answers its exit status.
namespace SelfCheckLiveProbes {

inline constexpr std::int64_t defaultRenderChannels = 64;

/// Does the capture side get every channel the device declares?
/// 0 done, 2 no such input device, 3 the start threw.
int captureTest(const std::string& sourceName, std::int64_t renderChannels, std::ostream& out);
/// Does a private multi-output device expose the planned channels, members
/// in the order asked for? 0 yes, 1 no, 2 a name did not resolve, 3 the
/// creation threw. "force" among the names allows silent sinks.
int aggregateTest(const std::vector<std::string>& names, std::ostream& out);
/// Does the render side hear its own configuration changes only, stop in
/// bounded time while they keep coming, and start again? Only on a
/// whitelisted silent sink. 0 pass, 1 fail, 2 no such or not allowed sink,
/// 3 the first start threw.
int configChangeTest(const std::string& sinkName, std::ostream& out);

}  // namespace SelfCheckLiveProbes
}  // namespace zevro
