#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ZevroMonitorApp/Look/ThemeStore.h"
#include "ZevroMonitorApp/Model/RoutingConfig.h"
#include "ZevroMonitorApp/SelfCheck/SelfCheckIsolation.h"
#include "ZevroMonitorApp/SelfCheck/SelfCheckReport.h"
#include "ZevroMonitorApp/SelfCheck/SelfCheckTickets.h"

namespace zevro::platform {
class UserDefaults;
}

namespace zevro {

struct AudioDeviceInfo;

/// The self-check: the application testing itself in process, against the
/// shared model and engine bridge with fixture devices, isolated from the
/// user's files and preferences; it ends the process with its verdict.
class SelfCheck {
public:
    struct Options {
        bool midiOnly = false;
        bool headphoneOnly = false;
        bool outputFXOnly = false;
        /// The program's arguments (without its name): the choice of audio hardware.
        std::vector<std::string> arguments;
    };

    /// Runs the self-check and ends the process with its status.
    [[noreturn]] static void run(const Options& options);
    /// The same run, answering the status instead of ending the process.
    static int execute(const Options& options, std::ostream& out,
                       SelfCheckTickets::Environment environment = SelfCheckTickets::processEnvironment());

    /// The checkout the program was built from (fixture files of the suites).
    static std::filesystem::path repoRoot();

    /// Installs the hardware of a self-check or probe: the simulated studio,
    /// or the backend "--audio-backend" names among `arguments`.
    static void installHardware(const std::vector<std::string>& arguments, const platform::UserDefaults& defaults);

    /// The fixture devices every run installs.
    static std::vector<AudioDeviceInfo> fixtureDevices();
};

/// One self-check run: its isolation, report and the state its cases share.
/// Main thread only; cases and suites reach the rest of the program through
/// the shared model and engine bridge.
class SelfCheckRunContext {
public:
    /// Speaker positions a layout check found, printed at the end of a run.
    struct SpeakerCoordinate {
        std::string id;
        double x = 0;
        double y = 0;
    };

    SelfCheckRunContext(SelfCheck::Options options, std::ostream& out, SelfCheckTickets::Environment environment);
    ~SelfCheckRunContext();
    SelfCheckRunContext(const SelfCheckRunContext&) = delete;
    SelfCheckRunContext& operator=(const SelfCheckRunContext&) = delete;

    /// Isolates, selects, runs, summarises and cleans up; the exit status.
    int runToEnd();

    SelfCheckReport& report() { return report_; }
    const SelfCheckReportFunction& reportFunction() const { return reportFunction_; }
    SelfCheckIsolation& isolation() { return *isolation_; }
    const RoutingConfig& fixtureBaseline() const { return fixtureBaseline_; }
    const RoutingConfig& preRunConfiguration() const { return preRunConfiguration_; }
    /// Where suites put screenshots: the checkout with ZEVRO_SELFCHECK_UPDATE_DOCS=1,
    /// else a folder in the run folder.
    std::filesystem::path shotRoot() const;
    /// Filled by the layout case for "7.1.4" and "9.2.6".
    std::vector<std::pair<std::string, std::vector<SpeakerCoordinate>>>& speakerCoordinates() {
        return speakerCoordinates_;
    }
    const SelfCheckTickets::Environment& environment() const { return environment_; }

private:
    void isolate();
    int runSelection(const SelfCheckSelection& selection);
    void runStep(const SelfCheckStep& step);
    void runSuite(const std::string& name, const SelfCheckReportFunction& report);
    void runInlineCases();
    void writeThemeScreenshots();
    void writeSpeakerCoordinates();
    void noteMissing(const std::string& what);
    void writeMissing();
    void reportSentinel(const SelfCheckTicket& ticket);
    void reportFullSentinel(const std::string& prefix);
    bool overrideActive() const;
    bool unchanged(std::string_view name) const;
    int endTicketRun();
    int endFullRun(bool midi);
    void finalCleanup();

    SelfCheck::Options options_;
    std::ostream& out_;
    SelfCheckTickets::Environment environment_;
    SelfCheckReport report_;
    SelfCheckReportFunction reportFunction_;
    std::filesystem::path liveFolder_;
    std::map<std::string, SelfCheckSentinel, std::less<>> liveSentinels_;
    std::unique_ptr<SelfCheckIsolation> isolation_;
    std::optional<std::filesystem::path> previousIsolatedRoot_;
    std::string settingsSuiteName_;
    std::shared_ptr<platform::UserDefaults> settingsSuite_;
    std::shared_ptr<platform::UserDefaults> themeSuite_;
    std::optional<ThemeStore> savedThemeStore_;
    std::string savedThemeID_;
    RoutingConfig fixtureBaseline_;
    RoutingConfig preRunConfiguration_;
    std::vector<std::pair<std::string, std::vector<SpeakerCoordinate>>> speakerCoordinates_;
    std::vector<std::string> missing_;
    bool cleanedUp_ = false;
};

}  // namespace zevro
