#pragma once

#include <functional>

namespace zevro {

/// Waits of the self-check on the main thread: between looks at the
/// condition the main queue keeps running, in short slices, so work posted
/// from other queues goes on; the deadline bounds every wait.
namespace SelfCheckWait {

/// True as soon as `condition` holds; after `timeoutSeconds` one last look.
bool until(const std::function<bool()>& condition, double timeoutSeconds, double sliceSeconds = 0.005);
/// Runs the main queue for one slice.
void slice(double seconds = 0.005);

}  // namespace SelfCheckWait
}  // namespace zevro
