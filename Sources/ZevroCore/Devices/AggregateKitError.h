#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zevro {

/// Failures of building or removing a multi-output device; the description
/// is the fixed text shown after "MULTI-OUTPUT · build failed: ".
class AggregateKitError : public std::runtime_error {
public:
    enum class Case { createFailed, destroyFailed, tooFewDevices, sinkNotAllowed, noOutputChannels, channelCountMismatch };

    static AggregateKitError createFailed(std::int32_t status);
    static AggregateKitError destroyFailed(std::int32_t status);
    static AggregateKitError tooFewDevices(int count);
    static AggregateKitError sinkNotAllowed(const std::string& deviceName);
    static AggregateKitError noOutputChannels(const std::string& deviceName);
    static AggregateKitError channelCountMismatch(int expected, int got);

    Case errorCase() const { return case_; }

private:
    AggregateKitError(Case errorCase, const std::string& description);
    Case case_;
};

}  // namespace zevro
