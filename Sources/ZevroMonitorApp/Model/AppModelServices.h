#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace zevro::platform {
class UserDefaults;
}

namespace zevro {

struct RoutingConfig;

/// The service that owns saving "routing.json": the model hands it the whole
/// configuration after each of its own edits, and the service decides by its
/// save mode whether the file is written now or the routing is only marked
/// unsaved.
class RoutingConfigurationService {
public:
    virtual ~RoutingConfigurationService() = default;
    virtual void routingChanged(const RoutingConfig& config, const std::filesystem::path& location) = 0;
};

/// The Solo/Mute domain the user works in: a layout choice applies to the
/// selected source or to the selected output.
enum class SoloDomain { sources, outputs };

/// What the model needs of the engine side. Main thread only.
class ModelEngineLink {
public:
    virtual ~ModelEngineLink() = default;
    virtual SoloDomain soloDomain() const = 0;
    /// After a model edit: rebuild the tiles, re-apply routing, schedule a
    /// save, tell the windows.
    virtual void commitModelChange() = 0;
};

/// The services around the application model. Any of them may be absent:
/// without a configuration service nothing is handed on for saving, without
/// an engine link the Solo/Mute domain reads as sources and nothing is
/// committed, without a preferences source the standard user defaults are
/// used, without a log the system log is.
struct AppModelServices {
    std::shared_ptr<RoutingConfigurationService> configuration;
    std::shared_ptr<ModelEngineLink> engine;
    /// The preferences store in force now, resolved again for every access.
    std::function<std::shared_ptr<platform::UserDefaults>()> preferences;
    /// Called after a source or an output was removed (a pinned meter
    /// target may name it).
    std::function<void()> refreshMeterTargetAfterRoutingChange;
    /// One line of the routing category of the diagnostics log.
    std::function<void(std::string_view line)> logRouting;
};

}  // namespace zevro
