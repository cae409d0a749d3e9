#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "ZevroMonitorApp/Model/RoutingConfig.h"

namespace zevro {

/// What every case and suite of the self-check reports through: a verdict
/// and the case's title.
using SelfCheckReportFunction = std::function<void(bool passed, const std::string& description)>;

/// The one line naming what differs between two routing configurations
/// (devices, counts, selections); "other fields differ" when only other
/// fields do; empty when they are equal.
std::string configDiffSummary(const RoutingConfig& before, const RoutingConfig& after);

/// The run's counters and drift trace. Every holder of `function()` works on
/// this one object. Main thread only; standard output is written line by line.
class SelfCheckReport {
public:
    /// The live routing configuration the drift trace compares.
    using LiveConfiguration = std::function<const RoutingConfig&()>;
    using Summariser = std::function<std::string(const RoutingConfig&, const RoutingConfig&)>;

    /// How many characters of a title the drift line shows.
    static constexpr std::size_t driftTitleCharacters = 48;

    SelfCheckReport(std::ostream& out, bool traceDrift, LiveConfiguration live);

    /// Only exactly "1" switches the trace on.
    static bool traceFlag(const char* environmentValue);

    /// Drift line (when traced and the configuration moved), count, case line.
    void report(bool passed, const std::string& description);
    SelfCheckReportFunction function();
    /// The adapter for a suite repeated with the desk kits installed.
    static SelfCheckReportFunction deskKitAdapter(SelfCheckReportFunction report);

    /// Installed once isolation is complete; no drift is traced before.
    void startTracing(RoutingConfig baseline, Summariser summariser);

    /// A failure without a case line (an unrecognised ticket).
    void countFailure() { ++failures_; }
    std::int64_t passes() const { return passes_; }
    std::int64_t failures() const { return failures_; }
    bool traceDrift() const { return traceDrift_; }
    std::ostream& out() { return out_; }

    /// "passes: N  failures: M", then a flush.
    void writeSummary();

private:
    std::ostream& out_;
    bool traceDrift_;
    LiveConfiguration live_;
    std::optional<RoutingConfig> baseline_;
    Summariser summariser_;
    std::int64_t passes_ = 0;
    std::int64_t failures_ = 0;
};

}  // namespace zevro
