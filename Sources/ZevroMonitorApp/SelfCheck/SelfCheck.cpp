/*
 * Runs the program's built-in self-check: run makes stdout line-buffered, executes a run context
 * and ends the process with its status. The context first isolates the run. It fingerprints the
 * live routing, MIDI-map and hotkey files, redirects well-known folders, settings and theme stores
 * into a temporary run folder, installs hardware and loads a fixture routing configuration. It
 * then runs the selection the environment asks for: one ticket, a suite group, the MIDI run or the
 * full run. Every step reports through one shared report, and suites or cases that are not
 * registered are gathered into a SKIP line. Sentinel checks compare the live files with their
 * fingerprints before finalCleanup, which restores the theme and removes the run folder exactly
 * once.
 */
#include "ZevroMonitorApp/SelfCheck/SelfCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "Platform/Crypto/UUID.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/HAL/AudioHardware.h"
#include "Platform/HAL/HardwareBackendChoice.h"
#include "Platform/Paths/Paths.h"
#include "Platform/Text/NumberText.h"
#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Look/DeskKit.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/ThemePalette.h"
#include "ZevroMonitorApp/Model/AppModel.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"
#include "ZevroMonitorApp/Planners/DolbyDownmixTable.h"
#include "ZevroMonitorApp/SelfCheck/SelfCheckRegistry.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"
#include "ZevroMonitorApp/Shell/ApplicationServices.h"
#include "ZevroMonitorApp/Shell/ConfigurationSettings.h"

#ifndef ZEVRO_SOURCE_ROOT
// With no source root defined, repoRoot returns an empty path.
#define ZEVRO_SOURCE_ROOT ""
#endif

namespace zevro {
namespace fs = std::filesystem;

namespace {

// The live files whose fingerprints the sentinel checks compare.
constexpr const char* liveFileNames[] = {"routing.json", "midimap.json", "hotkeys.json"};
/// A full run passes only with at least this many passing reports.
constexpr std::int64_t fullRunPassFloor = 354;

const char* boolText(bool value) { return value ? "true" : "false"; }

/// "1-108, 159-161" for a list of case numbers in run order.
std::string caseRanges(const std::vector<int>& numbers) {
    std::string text;
    // Each pass extends j across consecutive ascending numbers. For example, {1,2,3,7,9,10} gives
    // "1-3, 7, 9-10"; an empty list gives "".
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(numbers[i]);
        if (j > i) text += "-" + std::to_string(numbers[j]);
        i = j + 1;
    }
    return text;
}

/// Runs `body` with the desk render kits found where the program ships
/// them, then puts the previous search root back.
void withDeskKits(const std::function<void()>& body) {
    const std::optional<fs::path> previous = DeskKit::searchRootOverride();
    // Clearing the override makes DeskKit search its default place instead of the empty folder
    // that isolate installs.
    DeskKit::setSearchRootOverride(std::nullopt);
    try {
        body();
    } catch (...) {
        DeskKit::setSearchRootOverride(previous);
        // The previous root is put back before the exception leaves.
        throw;
    }
    DeskKit::setSearchRootOverride(previous);
}

}  // namespace

// --- SelfCheck ---------------------------------------------------------------

void SelfCheck::run(const Options& options) {
    // Each line reaches a reader (a pipe, CI's log) as soon as it is written.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    // The context's destructor also runs finalCleanup, which does nothing if cleanup already ran.
    const int status = execute(options, std::cout);
    std::cout.flush();
    // std::_Exit runs no destructors or atexit handlers, so every C stream is flushed here first.
    std::fflush(nullptr);
    // Everything the run made is gone; nothing of the process may write after it.
    std::_Exit(status);
}

int SelfCheck::execute(const Options& options, std::ostream& out, SelfCheckTickets::Environment environment) {
    SelfCheckRunContext context(options, out, std::move(environment));
    return context.runToEnd();
}

void SelfCheck::installHardware(const std::vector<std::string>& arguments, const platform::UserDefaults& defaults) {
    namespace hal = platform::hal;
    const bool asked = std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
        // Matches any argument that begins with the backend option, so values attached to the
        // option also count.
        return argument.starts_with(hal::kHardwareBackendOption);
    });
    // The simulated studio unless a backend is asked for by name.
    if (asked) {
        hal::installProgramHardwareBackend(arguments, defaults);
    } else {
        hal::AudioHardware::install(hal::makeHardwareBackend(hal::HardwareBackend::simulated));
    }
}

fs::path SelfCheck::repoRoot() { return fs::path(ZEVRO_SOURCE_ROOT); }

// The same two fixed devices on every call; isolate builds the fixture routing configuration from
// them.
std::vector<AudioDeviceInfo> SelfCheck::fixtureDevices() {
    return {
        AudioDeviceInfo{990001, "fixture.selfcheck.input", "BlackHole 64ch", 64, 0},
        AudioDeviceInfo{990002, "fixture.selfcheck.output", "MTRX Studio (Zevro ONE)", 0, 16},
    };
}

// --- The run -----------------------------------------------------------------

SelfCheckRunContext::SelfCheckRunContext(SelfCheck::Options options, std::ostream& out,
                                         SelfCheckTickets::Environment environment)
    : options_(std::move(options)),
      out_(out),
      environment_(std::move(environment)),
      report_(out, SelfCheckReport::traceFlag(environment_("ZEVRO_SELFCHECK_TRACE_DRIFT") ?
                                                  environment_("ZEVRO_SELFCHECK_TRACE_DRIFT")->c_str() :
                                                  nullptr),
              []() -> const RoutingConfig& { return AppModel::shared().routingConfig(); }),
      reportFunction_(report_.function()) {}

// Cleanup still happens when a run leaves by an exception.
SelfCheckRunContext::~SelfCheckRunContext() { finalCleanup(); }

int SelfCheckRunContext::runToEnd() {
    try {
        isolate();
    } catch (const std::exception& error) {
        // Without its isolation the run must not touch anything: nothing is selected.
        out_ << "FAIL self-check isolation: " << error.what() << "\n";
        // The isolation failure counts as a failure, so the summary and the exit status both show
        // it.
        report_.countFailure();
        report_.writeSummary();
        finalCleanup();
        return 1;
    }
    // The environment and the three option flags together decide which kind of run follows.
    return runSelection(SelfCheckTickets::select(environment_, options_.midiOnly, options_.headphoneOnly,
                                                 options_.outputFXOnly));
}

void SelfCheckRunContext::isolate() {
    // The live files are fingerprinted before any folder is redirected.
    liveFolder_ = RoutingModel::defaultStorageURL().parent_path();
    for (const char* name : liveFileNames) liveSentinels_[name] = SelfCheckSentinel::take(liveFolder_, name);
    // Resolved before the folders are redirected below, then handed to the isolation.
    const fs::path preferencesFolder = platform::UserDefaults::preferencesFolder();

    const auto runFolder = SelfCheckIsolation::createRunFolder(platform::Paths::temporary());
    // Throwing here sends runToEnd down its FAIL path, and no selection runs.
    if (!runFolder) throw std::runtime_error("the run folder could not be created");
    isolation_ = std::make_unique<SelfCheckIsolation>(*runFolder, preferencesFolder);
    // Every writer that resolves a well-known folder now lands in the run folder.
    previousIsolatedRoot_ = platform::Paths::isolatedRoot();
    platform::Paths::setIsolatedRoot(*runFolder);
    AppModel::setConfigDirectoryOverride(*runFolder);

    std::error_code error;
    const fs::path noKits = *runFolder / std::string(SelfCheckIsolation::noDeskKitsFolder);
    // Errors are ignored; the desk kits point at this empty folder until withDeskKits clears the
    // override.
    fs::create_directory(noKits, error);
    DeskKit::setSearchRootOverride(noKits);
    DolbyDownmixTable::setRepoRootForTests(SelfCheck::repoRoot());

    // A random UUID makes the suite name unique to this run; finalCleanup removes the suite under
    // the same name.
    settingsSuiteName_ = std::string(SelfCheckIsolation::settingsSuitePrefix) + platform::randomUUIDString();
    settingsSuite_ = isolation_->makeSuite(settingsSuiteName_);
    AppDefaults::setOverrideStore(settingsSuite_);

    // The look never migrates (and so never writes) the user's accent here.
    ThemeStore::migrationEnabled = false;
    themeSuite_ = isolation_->makeSuite(std::string(SelfCheckIsolation::themeSuiteName));
    // The store and theme id saved here are put back by finalCleanup and writeThemeScreenshots.
    savedThemeStore_ = Theme::store();
    savedThemeID_ = Theme::current().id;
    Theme::setStore(ThemeStore{themeSuite_});

    // Reads AppDefaults::current() after the override store was set above.
    SelfCheck::installHardware(options_.arguments, *AppDefaults::current());
    ConfigurationSettings& settings = ConfigurationSettings::shared();
    AppModel::installServices(ApplicationServices::modelServices(settings));
    ApplicationServices::connectSettings(settings, &AppModel::shared);

    const std::vector<AudioDeviceInfo> devices = SelfCheck::fixtureDevices();
    AppModel& model = AppModel::shared();
    model.setRoutingConfig(RoutingModel::makeDefaultConfig(devices));
    // The fixture devices are loaded with the 7.1.4 speaker layout.
    model.reloadDevices(devices, SpeakerLayout::layout7_1_4());

    // The bridge over the shared model; its configuration is the baseline.
    EngineBridge::shared();
    // Tickets that report fixture state compare the routing configuration at their end with this
    // value.
    fixtureBaseline_ = AppModel::shared().routingConfig();
    preRunConfiguration_ = fixtureBaseline_;
    report_.startTracing(fixtureBaseline_, configDiffSummary);

    // Only the exact value "1" records the hotkey test as not available.
    if (environment_("ZEVRO_HOTKEY_SYSTEM_TEST").value_or("") == "1") {
        noteMissing("ZEVRO_HOTKEY_SYSTEM_TEST (regular foreground application)");
    }
}

fs::path SelfCheckRunContext::shotRoot() const {
    // With ZEVRO_SELFCHECK_UPDATE_DOCS=1, shots go into the repository; otherwise they go under
    // the run folder, with docs/design and docs/evidence created and errors ignored.
    if (environment_("ZEVRO_SELFCHECK_UPDATE_DOCS").value_or("") == "1") return SelfCheck::repoRoot();
    const fs::path root = isolation_->runFolder() / std::string(SelfCheckIsolation::shotsFolder);
    std::error_code error;
    fs::create_directories(root / "docs" / "design", error);
    fs::create_directories(root / "docs" / "evidence", error);
    return root;
}

int SelfCheckRunContext::runSelection(const SelfCheckSelection& selection) {
    using K = SelfCheckSelection::Kind;
    switch (selection.kind) {
    case K::frozenShot:
        // The frozen fallback shot needs the desk view, which this build lacks.
        out_ << "frozen screenshot: not available in this build\n";
        out_.flush();
        finalCleanup();
        return 1;
    case K::ticket: {
        const SelfCheckTicket& ticket = *SelfCheckTickets::find(selection.ticket);
        // Runs the ticket's steps in their listed order.
        for (const SelfCheckStep& step : ticket.steps) runStep(step);
        if (ticket.reportsFixtureState) {
            // Passes only if the routing configuration equals the baseline taken in isolate.
            report_.report(AppModel::shared().routingConfig() == fixtureBaseline_,
                           "0148qa-state. scoped fixture restores the complete routing configuration");
        }
        writeMissing();
        // Sentinels are reported before endTicketRun so they count in its summary and run before
        // cleanup.
        reportSentinel(ticket);
        return endTicketRun();
    }
    case K::headphone:
    case K::outputFX:
        // The headphone kind runs the headphone suites; outputFX runs the output FX suites.
        for (const SelfCheckStep& step : selection.kind == K::headphone ? SelfCheckTickets::headphoneSuites() :
                                                                            SelfCheckTickets::outputFXSuites()) {
            runStep(step);
        }
        writeMissing();
        reportFullSentinel("0111qa-sentinel.");
        return endTicketRun();
    case K::unrecognised:
        out_ << "FAIL ZEVRO_SELFCHECK_ONLY=" << selection.ticket << " is not a ticket this build knows how to run\n";
        // An unknown ticket counts as a failure, so the exit status is 1.
        report_.countFailure();
        return endTicketRun();
    case K::full:
    case K::midi: {
        const bool midi = selection.kind == K::midi;
        // A MIDI run skips the early suites, and later runs the MIDI suites in place of the main
        // suite block.
        if (!midi) {
            for (const SelfCheckStep& step : SelfCheckTickets::earlySuites()) runStep(step);
        }
        runInlineCases();
        writeThemeScreenshots();
        writeSpeakerCoordinates();
        for (const SelfCheckStep& step : midi ? SelfCheckTickets::midiSuites() : SelfCheckTickets::suiteBlock()) {
            runStep(step);
        }
        writeMissing();
        return endFullRun(midi);
    }
    }
    // Reached only for a kind outside the enumerators.
    return 1;
}

void SelfCheckRunContext::runStep(const SelfCheckStep& step) {
    using K = SelfCheckStep::Kind;
    switch (step.kind) {
    case K::suite:
        runSuite(step.name, reportFunction_);
        return;
    case K::deskKitSuite:
        // Runs with the shipped desk kits, and the empty kit folder comes back afterwards.
        withDeskKits([&] { runSuite(step.name, reportFunction_); });
        return;
    case K::deskKitRepeat:
        // The suite reports through the desk-kit adapter wrapped around the shared report
        // function.
        withDeskKits([&] { runSuite(step.name, SelfCheckReport::deskKitAdapter(reportFunction_)); });
        return;
    case K::updateConfigurationCases:
        // This kind always runs the suite registered as "cases0083".
        runSuite("cases0083", reportFunction_);
        return;
    case K::loudnessHistoryStore:
        // Only records the loudness history store as not available in this build.
        noteMissing("EngineBridge.installLoudnessHistoryStore");
        return;
    }
}

void SelfCheckRunContext::runSuite(const std::string& name, const SelfCheckReportFunction& report) {
    const SelfCheckRegistry::Suite* suite = SelfCheckRegistry::findSuite(name);
    if (!suite) {
        // An unregistered suite is listed as missing, not counted as a failure.
        noteMissing(name);
        return;
    }
    try {
        (*suite)(report);
    } catch (const std::exception& error) {
        // A suite that meets a problem of its environment fails; the run goes on.
        report(false, name + " stopped: " + error.what());
    }
}

void SelfCheckRunContext::runInlineCases() {
    // Missing case numbers are collected in run order and compacted into one entry, for example
    // "inline cases 1-3, 7".
    std::vector<int> absent;
    for (int number : SelfCheckTickets::inlineCaseOrder()) {
        const SelfCheckRegistry::InlineCase* inlineCase = SelfCheckRegistry::findInlineCase(number);
        if (!inlineCase) {
            absent.push_back(number);
            continue;
        }
        try {
            (*inlineCase)(*this);
        } catch (const std::exception& error) {
            // A case that throws fails under its number, and the remaining cases still run.
            report_.report(false, std::to_string(number) + ". stopped: " + error.what());
        }
    }
    if (!absent.empty()) noteMissing("inline cases " + caseRanges(absent));
}

void SelfCheckRunContext::writeThemeScreenshots() {
    const fs::path folder = isolation_->runFolder() / std::string(SelfCheckIsolation::themeShotsFolder);
    std::error_code error;
    // Errors are ignored; a missing folder only affects the kept shots.
    fs::create_directory(folder, error);
    // The screenshots draw the main window of inline case 1.
    noteMissing("theme screenshots (main window)");
    // A non-empty value names where keepThemeShots should put the folder's contents.
    const std::string keep = environment_("ZEVRO_SELFCHECK_KEEP_THEME_SHOTS").value_or("");
    if (!keep.empty()) SelfCheckIsolation::keepThemeShots(folder, fs::path(keep), out_);
    // The saved theme is applied again only if its palette still exists.
    if (ThemePalette::named(savedThemeID_)) Theme::apply(savedThemeID_);
}

void SelfCheckRunContext::writeSpeakerCoordinates() {
    for (const auto& [layout, coordinates] : speakerCoordinates_) {
        out_ << "Speaker coordinates " << layout << " (" << coordinates.size() << " speakers):\n";
        for (const SpeakerCoordinate& each : coordinates) {
            char line[256];
            // Each line is cut to 255 characters, with coordinates to two decimals, as in "  L:
            // (x: -1.00, y: 1.00)".
            std::snprintf(line, sizeof line, "  %s: (x: %.2f, y: %.2f)", each.id.c_str(), each.x, each.y);
            out_ << line << "\n";
        }
    }
}

void SelfCheckRunContext::noteMissing(const std::string& what) { missing_.push_back(what); }

void SelfCheckRunContext::writeMissing() {
    if (missing_.empty()) return;
    std::string line = "SKIP not in this build:";
    // For example, missing entries "a" and "b" print "SKIP not in this build: a, b".
    for (std::size_t i = 0; i < missing_.size(); ++i) line += (i ? ", " : " ") + missing_[i];
    out_ << line << "\n";
    // Clearing the list means a later call prints only entries noted after this one.
    missing_.clear();
}

bool SelfCheckRunContext::overrideActive() const {
    // True only while AppModel's config override is still the run folder. Its callers run only
    // after isolate succeeded, so isolation_ is set.
    return AppModel::configDirectoryOverride() == std::optional<fs::path>(isolation_->runFolder());
}

bool SelfCheckRunContext::unchanged(std::string_view name) const {
    const auto found = liveSentinels_.find(name);
    // An untracked name counts as changed; otherwise a fresh fingerprint is compared with the one
    // taken in isolate.
    return found != liveSentinels_.end() && SelfCheckSentinel::take(liveFolder_, name) == found->second;
}

void SelfCheckRunContext::reportSentinel(const SelfCheckTicket& ticket) {
    using S = SelfCheckSentinelKind;
    const bool active = overrideActive();
    // Computed up front for the fixture and isolated cases; the routing case checks only
    // routing.json.
    const bool all = unchanged("routing.json") && unchanged("midimap.json") && unchanged("hotkeys.json");
    switch (ticket.sentinel) {
    case S::none:
        return;
    case S::routing: {
        const bool routing = unchanged("routing.json");
        report_.report(active && routing,
                       ticket.name +
                           "qa-sentinel. BEFORE cleanup: temp override active; live routing.json existence/mtime "
                           "unchanged=" +
                           boolText(routing));
        return;
    }
    case S::fixture:
        report_.report(active && all, ticket.name +
                                          " sentinel: fixture config; live routing/midi/hotkeys existence and mtime "
                                          "unchanged");
        return;
    case S::isolated:
        report_.report(active && all,
                       "0201 sentinel: isolated config; live routing/midi/hotkeys existence and mtime unchanged");
        return;
    case S::full:
        // Uses the ticket's own prefix for the full three-file check.
        reportFullSentinel(ticket.sentinelPrefix);
        return;
    }
}

void SelfCheckRunContext::reportFullSentinel(const std::string& prefix) {
    const bool routing = unchanged("routing.json");
    const bool midimap = unchanged("midimap.json");
    const bool hotkeys = unchanged("hotkeys.json");
    // Passes only if the override is still active and all three live files are unchanged; each
    // file's result is also printed.
    report_.report(overrideActive() && routing && midimap && hotkeys,
                   prefix + " BEFORE cleanup: temp override active; live file existence/mtime unchanged routing=" +
                       boolText(routing) + " midimap=" + boolText(midimap) + " hotkeys=" + boolText(hotkeys));
}

int SelfCheckRunContext::endTicketRun() {
    report_.writeSummary();
    finalCleanup();
    // Any failure makes the exit status 1.
    return report_.failures() >= 1 ? 1 : 0;
}

int SelfCheckRunContext::endFullRun(bool midi) {
    report_.writeSummary();
    finalCleanup();
    if (report_.failures() >= 1) return 1;
    // A full run with no failures but fewer passes than fullRunPassFloor still exits 1 without
    // printing PASS; a MIDI run has no floor.
    if (!midi && report_.passes() < fullRunPassFloor) return 1;
    out_ << "PASS\n";
    out_.flush();
    return 0;
}

void SelfCheckRunContext::finalCleanup() {
    // The flag makes the destructor's call a no-op after an earlier explicit cleanup.
    if (cleanedUp_) return;
    cleanedUp_ = true;
    // The theme is restored even when isolation failed before the run folder existed.
    if (savedThemeStore_) Theme::setStore(*savedThemeStore_);
    if (auto palette = ThemePalette::named(savedThemeID_)) Theme::setBase(std::move(*palette));
    // Without an isolation there are no suites or run folder to remove.
    if (!isolation_) return;
    if (themeSuite_) isolation_->cleanupSuite(std::string(SelfCheckIsolation::themeSuiteName), *themeSuite_);
    // The settings suite is removed under the UUID name it was created with.
    if (settingsSuite_) isolation_->cleanupSuite(settingsSuiteName_, *settingsSuite_);
    // Writes still queued for the engine or the save must not land after the folder is gone.
    isolation_->removeRunFolder();
}

}  // namespace zevro
