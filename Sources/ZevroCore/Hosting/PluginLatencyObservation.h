#pragma once

#include <memory>

#include "Platform/AudioUnits/AudioUnit.h"
#include "ZevroCore/Hosting/PluginLatencyChanges.h"

namespace zevro {

/// Attaches the engine's latency-change tracker to one live plug-in. Every
/// latency change of the plug-in (a prior call, then a completion) is counted
/// in the tracker; ending the observation settles announced changes whose
/// completion never came, so the in-flight count never stays raised.
class PluginLatencyObservation final {
public:
    PluginLatencyObservation(std::shared_ptr<platform::AudioUnit> unit, std::shared_ptr<PluginLatencyChanges> changes);
    ~PluginLatencyObservation();
    PluginLatencyObservation(const PluginLatencyObservation&) = delete;
    PluginLatencyObservation& operator=(const PluginLatencyObservation&) = delete;

private:
    class Context;

    std::unique_ptr<Context> context_;
    std::shared_ptr<platform::AudioUnit> unit_;
    int observation_ = -1;
};

}  // namespace zevro
