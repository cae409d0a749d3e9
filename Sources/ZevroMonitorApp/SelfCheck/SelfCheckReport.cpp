/*
 * Writes each case line and keeps the pass and failure counts; when drift tracing is on, report
 * first compares the live routing configuration with a baseline. configDiffSummary turns two
 * configurations into one comma-joined line of phrases such as "sources 1->2". No drift line
 * appears until startTracing has given a baseline and a summariser, and each drift found moves the
 * baseline on.
 */
#include "ZevroMonitorApp/SelfCheck/SelfCheckReport.h"

#include <cstring>
#include <vector>

#include "Platform/Text/UnicodeText.h"

namespace zevro {
namespace {

std::string deviceName(const std::optional<AudioDeviceInfo>& device) { return device ? device->name : "nil"; }

template <typename T>
std::string phrase(std::string_view label, const T& before, const T& after) {
    return std::string(label) + " " + before + "->" + after;
}

}  // namespace

// Devices are compared whole but shown by name, or nil when absent; for the buses only the numbers
// of sources and monitors are compared. Example: one source added and monitor M1 selected where
// none was gives "sources 1->2, selectedMonitor nil->M1".
std::string configDiffSummary(const RoutingConfig& before, const RoutingConfig& after) {
    std::vector<std::string> phrases;
    if (before.inputBus.device != after.inputBus.device) {
        phrases.push_back(phrase("inputDevice", deviceName(before.inputBus.device), deviceName(after.inputBus.device)));
    }
    if (before.outputBus.device != after.outputBus.device) {
        phrases.push_back(
            phrase("outputDevice", deviceName(before.outputBus.device), deviceName(after.outputBus.device)));
    }
    if (before.inputBus.sources.size() != after.inputBus.sources.size()) {
        phrases.push_back(phrase("sources", std::to_string(before.inputBus.sources.size()),
                                 std::to_string(after.inputBus.sources.size())));
    }
    if (before.outputBus.monitors.size() != after.outputBus.monitors.size()) {
        phrases.push_back(phrase("monitors", std::to_string(before.outputBus.monitors.size()),
                                 std::to_string(after.outputBus.monitors.size())));
    }
    if (before.selectedSourceID != after.selectedSourceID) {
        phrases.push_back(phrase("selectedSource", before.selectedSourceID, after.selectedSourceID));
    }
    if (before.selectedMonitorID != after.selectedMonitorID) {
        phrases.push_back(phrase("selectedMonitor", before.selectedMonitorID.value_or("nil"),
                                 after.selectedMonitorID.value_or("nil")));
    }
    // Keeps the result empty only when the two configurations are equal, so an empty summary means
    // no difference at all.
    if (phrases.empty() && !(before == after)) phrases.emplace_back("other fields differ");
    std::string joined;
    for (const std::string& each : phrases) {
        if (!joined.empty()) joined += ", ";
        joined += each;
    }
    return joined;
}

SelfCheckReport::SelfCheckReport(std::ostream& out, bool traceDrift, LiveConfiguration live)
    : out_(out), traceDrift_(traceDrift), live_(std::move(live)) {}

bool SelfCheckReport::traceFlag(const char* environmentValue) {
    return environmentValue != nullptr && std::strcmp(environmentValue, "1") == 0;
}

void SelfCheckReport::startTracing(RoutingConfig baseline, Summariser summariser) {
    baseline_ = std::move(baseline);
    summariser_ = std::move(summariser);
}

void SelfCheckReport::report(bool passed, const std::string& description) {
    // Needs the trace flag, a baseline, a summariser and a live getter; with any one missing, the
    // case is just counted and printed.
    if (traceDrift_ && baseline_ && summariser_ && live_) {
        const RoutingConfig& live = live_();
        if (!(live == *baseline_)) {
            out_ << "## CONFIG DRIFT after [" << platform::prefixOfCharacters(description, driftTitleCharacters)
                 << "]: " << summariser_(*baseline_, live) << "\n";
            // The baseline follows the live value, so one change is reported once, before the line
            // of the first case to see it.
            baseline_ = live;
        }
    }
    if (passed) {
        ++passes_;
    } else {
        ++failures_;
    }
    out_ << (passed ? "ok " : "FAIL ") << description << "\n";
}

SelfCheckReportFunction SelfCheckReport::function() {
    // Captures this, so the report must outlive every copy of the returned function.
    return [this](bool passed, const std::string& description) { report(passed, description); };
}

SelfCheckReportFunction SelfCheckReport::deskKitAdapter(SelfCheckReportFunction report) {
    return [report = std::move(report)](bool passed, const std::string& description) {
        report(passed, "[desk kit] " + description);
    };
}

void SelfCheckReport::writeSummary() {
    out_ << "passes: " << passes_ << "  failures: " << failures_ << "\n";
    out_.flush();
}

}  // namespace zevro
