/*
 * Dispatches the start of the process through an ordered table of rows, each pairing a matcher
 * that pulls values from the command line with a handler. run walks the rows in order. A handler
 * that returns a status ends the run with it, while one that returns none lets later rows run.
 * When no row stops, run installs the session defaults store and calls the launcher with the
 * command line and any layout name. Row order matters: isolation comes before the migrations and
 * the scheduled restore, and presets come before the launch. Rows for modes this build lacks print
 * a message and return 2, and setHandler swaps a row's handler by name.
 */
#include "ZevroMonitorApp/Shell/ProcessEntry.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/EnumTable.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/HAL/HardwareBackendChoice.h"
#include "Platform/UI/UIDemo.h"
#include "ZevroMonitorApp/Actions/MidiMapStore.h"
#include "ZevroMonitorApp/Diagnostics/ExportDiagnosticsCommand.h"
#include "ZevroMonitorApp/Look/DeskAccent.h"
#include "ZevroMonitorApp/Look/DeskKit.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/ThemePalette.h"
#include "ZevroMonitorApp/Look/ThemeStore.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetGallery.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/SelfCheck/SelfCheck.h"
#include "ZevroMonitorApp/SelfCheck/SelfCheckLiveProbes.h"
#include "ZevroMonitorApp/SelfCheck/SelfCheckUDP.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"
#include "ZevroMonitorApp/Shell/ApplicationServices.h"
#include "ZevroMonitorApp/Shell/ConfigurationDefaults.h"
#include "ZevroMonitorApp/Shell/ConfigurationRestore.h"
#include "ZevroMonitorApp/Shell/ConfigurationSettings.h"
#include "ZevroMonitorApp/Shell/ManualHelp.h"
#include "ZevroMonitorApp/Shell/ShotIsolation.h"
#include "ZevroMonitorApp/Shell/StateFixtures.h"
#include "ZevroMonitorApp/Shell/SofaProbe.h"
#include "Platform/Text/UnicodeCase.h"

namespace zevro {
namespace {

using Row = ProcessEntry::Row;
using Values = std::vector<std::string>;

// Matches with no values when the option is present, and fails to match otherwise.
ProcessEntry::Matcher flag(std::string name) {
    return [name](const CommandLine& line) -> std::optional<Values> {
        return line.has(name) ? std::optional<Values>(Values{}) : std::nullopt;
    };
}

// How many values are required or optional is left to CommandLine::values; the row fails to match
// when it returns none.
ProcessEntry::Matcher valued(std::string name, std::size_t required, std::size_t optional = 0) {
    return [name, required, optional](const CommandLine& line) { return line.values(name, required, optional); };
}

// Matches every command line, so its row runs on every launch that gets this far.
ProcessEntry::Matcher always() {
    return [](const CommandLine&) { return std::optional<Values>(Values{}); };
}

// Every unavailable option reports through notAvailable, so each one stops with status 2.
ProcessEntry::Handler unavailable(std::string name) {
    return [name](ProcessEntry& entry, const Values&) { return ProcessEntry::notAvailable(entry, name); };
}

Row unavailableRow(const std::string& name, ProcessEntry::Matcher matcher) {
    return Row{name, std::move(matcher), unavailable(name)};
}

// --- Handlers of the rows this build has -----------------------------------

std::optional<int> isolate(ProcessEntry& entry, const Values&) {
    // Before anything binds a store: the look must never write the user's accent.
    ThemeStore::migrationEnabled = false;
    entry.setIsolated();
    // A failed install ends the run with status 2; success returns none, so the presets and the
    // launch still follow.
    if (!ShotIsolation::install(entry.commandLine().arguments(), entry.err())) return 2;
    return std::nullopt;
}

// Applies any pending restore to the routing file and the preferences before audio starts. On
// failure it shows a one-button alert whose closing sentence depends on whether the pending
// restore was set aside, is retained or is blocked by something in the way, then ends with status
// 1.
std::optional<int> applyScheduledRestore(ProcessEntry& entry, const Values&) {
    try {
        ConfigurationRestore::applyPending(ConfigurationSettings::routingFile(), *platform::UserDefaults::standard(),
                                           platform::UserDefaults::applicationDomainName());
        return std::nullopt;
    } catch (const ConfigurationRestoreError& error) {
        std::string informative = error.error().localizedDescription + ". Audio has not been started. ";
        if (error.setAside()) {
            informative += "The pending restore cannot be used and was moved to " + error.setAside()->string() + ".";
        } else if (error.pendingRetained()) {
            informative += "Your pending restore is retained for retry.";
        } else {
            informative += "Move or rename what is in the way, then start again.";
        }
        entry.alert().run("Configuration restore could not finish", informative, {"Quit"});
        return 1;
    }
}

std::optional<int> sofaProbe(ProcessEntry& entry, const Values& values) {
    // A rate outside the supported range falls back to 48 kHz where the set is opened.
    const double rate = values.size() > 1 ? parseWholeDecimal(values[1]).value_or(48000.0) : 48000.0;
    return runSofaProbe(values[0], rate, entry.out());
}

// Reading and writing are guarded separately. Either failure prints "midimap export failed" and
// returns 1, and only a completed write prints the byte count.
std::optional<int> dumpMidiMapExport(ProcessEntry& entry, const Values& values) {
    std::string data;
    try {
        data = MidiMapStore::shared().exportData();
    } catch (const std::exception&) {
        entry.out() << "midimap export failed\n";
        return 1;
    }
    try {
        platform::writeFileAtomically(values.front(), data);
    } catch (const std::exception& error) {
        // Never "wrote" for a file that was not written.
        entry.out() << "midimap export failed: " << error.what() << "\n";
        return 1;
    }
    entry.out() << "wrote " << values.front() << " midimap-export " << data.size() << " bytes\n";
    return 0;
}

/// A preset of a view this build does not have: the run goes on.
std::optional<int> presetWithoutView(ProcessEntry&, const Values&) { return std::nullopt; }

/// Our own options, which are not developer modes: "--audio-backend=alsa" or
/// "--audio-backend alsa".
bool isOwnOption(std::string_view argument) {
    // Matches the bare option or its "=" form. In the two-argument form the value does not start
    // with "--", so it is never taken for a developer option.
    return argument == platform::hal::kHardwareBackendOption ||
           argument.starts_with(std::string(platform::hal::kHardwareBackendOption) + "=");
}

std::optional<int> themePreset(ProcessEntry&, const Values& values) {
    // An unknown theme name leaves the base palette unchanged.
    if (auto palette = ThemePalette::named(ThemeStore::canonicalThemeID(values[0]))) Theme::setBase(std::move(*palette));
    return std::nullopt;
}

std::optional<int> accentPreset(ProcessEntry&, const Values& values) {
    DeskAccent accent = DeskAccent::default_;
    if (!values.empty()) {
        // The name is lowercased before lookup; an unknown or missing name gives the default
        // accent.
        accent = platform::fromString<DeskAccent>(platform::lowercased(values[0])).value_or(DeskAccent::default_);
    }
    Theme::setAccent(accent);
    const ThemePalette current = Theme::current();
    // The accent is applied to the named palette for the current id rather than to the current
    // palette, which may already carry an accent; an id with no named palette falls back to the
    // current one.
    const ThemePalette palette = ThemePalette::named(current.id).value_or(current);
    Theme::setBase(palette.applying(accent));
    return std::nullopt;
}

/// The probes talk to the simulated studio unless "--audio-backend" names real hardware.
void installProbeHardware(ProcessEntry& entry) {
    const auto& arguments = entry.commandLine().arguments();
    // Argument 0 is the program path and is skipped when present.
    SelfCheck::installHardware({arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end()},
                               *platform::UserDefaults::standard());
}

/// The self-check ends the process with its verdict.
std::optional<int> runSelfCheck(ProcessEntry& entry, const Values& values) {
    // The matcher passes the matched alias as the only value, and the alias picks the restricted
    // mode.
    const std::string& option = values.front();
    SelfCheck::Options options;
    options.midiOnly = option == "--selfcheck-midi";
    options.headphoneOnly = option == "--selfcheck-headphone";
    options.outputFXOnly = option == "--selfcheck-output-fx";
    const auto& arguments = entry.commandLine().arguments();
    options.arguments.assign(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
    // Flushed first so output written before the self-check is not lost when it ends the process.
    entry.out().flush();
    SelfCheck::run(options);
}

}  // namespace

// Writes the message to the error stream and stops the run with status 2.
std::optional<int> ProcessEntry::notAvailable(ProcessEntry& entry, std::string_view option) {
    entry.err() << option << " is not available in this build\n";
    return 2;
}

// Rows run in the order they are pushed here, and the first handler that returns a status ends the
// run.
std::vector<Row> ProcessEntry::standardRows() {
    std::vector<Row> rows;
    rows.push_back(unavailableRow("--black-box-fixture", flag("--black-box-fixture")));
    rows.push_back(unavailableRow("--black-box-hal-fixture", flag("--black-box-hal-fixture")));
    // The demo's result is returned as the exit status.
    rows.push_back({"--ui-demo", flag("--ui-demo"), [](ProcessEntry&, const Values&) {
                        return std::optional<int>(platform::ui::runUIDemo({{"Widget kit", makeWidgetGallery}}));
                    }});
    rows.push_back({"--manual-path", flag("--manual-path"), [](ProcessEntry& entry, const Values&) {
                        return std::optional<int>(ManualHelp::runPathProbe(entry.out(), entry.err()));
                    }});
    rows.push_back(unavailableRow("--room-check-fixture", flag("--room-check-fixture")));
    rows.push_back({"isolation",
                    [](const CommandLine& line) {
                        // Any "--shot-" prefix or "--cozy-shot" turns isolation on; it is set up
                        // before the migrations and the restore so they see the isolated setup.
                        const bool isolated = line.anyBeginsWith("--shot-") || line.has("--cozy-shot");
                        return isolated ? std::optional<Values>(Values{}) : std::nullopt;
                    },
                    isolate});
    rows.push_back({"--selfcheck-udp-hog",
                    [](const CommandLine& line) -> std::optional<Values> {
                        auto values = line.values("--selfcheck-udp-hog", 1);
                        // Without a value that parses as a port, the row does not match and the
                        // run goes on.
                        if (!values || !parsePort(values->front())) return std::nullopt;
                        return values;
                    },
                    [](ProcessEntry& entry, const Values& values) -> std::optional<int> {
                        entry.out().flush();
                        SelfCheckUDP::runForeignPongHog(*parsePort(values.front()));
                    }});
    rows.push_back({"--selfcheck",
                    [](const CommandLine& line) -> std::optional<Values> {
                        for (const char* option :
                             {"--selfcheck", "--selfcheck-midi", "--selfcheck-headphone", "--selfcheck-output-fx"}) {
                            // The aliases are tried in this order, so a line with both
                            // "--selfcheck" and "--selfcheck-midi" runs the full self-check.
                            if (line.has(option)) return Values{option};
                        }
                        return std::nullopt;
                    },
                    runSelfCheck});
    // The folder migration runs before the preferences migration, and both run before the
    // scheduled restore.
    rows.push_back({"configuration folder migration", always(), [](ProcessEntry&, const Values&) {
                        RoutingModel::migrateConfigDirectoryIfNeeded();
                        return std::optional<int>();
                    }});
    rows.push_back({"preferences migration", always(), [](ProcessEntry&, const Values&) {
                        AppDefaults::performBundleIdMigrationIfNeeded();
                        return std::optional<int>();
                    }});
    rows.push_back({"scheduled restore",
                    [](const CommandLine& line) {
                        // Any developer option or preset skips it; single-dash arguments
                        // and the choice of audio hardware do not.
                        const auto& arguments = line.arguments();
                        // "app --audio-backend=alsa" still restores; "app --layout 5.1" skips it;
                        // "app -v" does not skip it.
                        const bool skipped = std::any_of(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(),
                                                         [](const std::string& argument) {
                                                             return argument.starts_with("--") && !isOwnOption(argument);
                                                         });
                        return skipped ? std::nullopt : std::optional<Values>(Values{});
                    },
                    applyScheduledRestore});
    rows.push_back({"--capturetest", valued("--capturetest", 1, 1), [](ProcessEntry& entry, const Values& values) {
                        installProbeHardware(entry);
                        // An optional second value sets the channel count; if it is missing or
                        // does not parse, the probe's default count is used.
                        const auto channels = values.size() > 1 ? parseWholeInteger(values[1]) : std::nullopt;
                        return std::optional<int>(SelfCheckLiveProbes::captureTest(
                            values[0], channels.value_or(SelfCheckLiveProbes::defaultRenderChannels), entry.out()));
                    }});
    rows.push_back({"--aggtest",
                    [](const CommandLine& line) -> std::optional<Values> {
                        const auto after = line.rest("--aggtest");
                        // At least two arguments must follow "--aggtest". Those starting with "--"
                        // are then dropped, so "--aggtest A B --x" gives A and B.
                        if (!after || after->size() < 2) return std::nullopt;
                        Values names;
                        for (const std::string& name : *after) {
                            if (!name.starts_with("--")) names.push_back(name);
                        }
                        return names;
                    },
                    [](ProcessEntry& entry, const Values& names) {
                        installProbeHardware(entry);
                        return std::optional<int>(SelfCheckLiveProbes::aggregateTest(names, entry.out()));
                    }});
    rows.push_back({"--cfgtest", valued("--cfgtest", 1), [](ProcessEntry& entry, const Values& values) {
                        installProbeHardware(entry);
                        return std::optional<int>(SelfCheckLiveProbes::configChangeTest(values[0], entry.out()));
                    }});
    rows.push_back({"--sofaprobe", valued("--sofaprobe", 1, 1), sofaProbe});
    rows.push_back({"--export-diagnostics", valued("--export-diagnostics", 1), [](ProcessEntry& entry, const Values& values) {
                        // The report lists the hardware this run would use.
                        ApplicationServices::installHardware(entry.commandLine());
                        return std::optional<int>(runExportDiagnostics(values.front(), entry.out()));
                    }});
    rows.push_back(unavailableRow("--cozy-shot", valued("--cozy-shot", 1)));
    rows.push_back({"--shot-theme", valued("--shot-theme", 1), themePreset});
    rows.push_back({"--shot-accent",
                    [](const CommandLine& line) -> std::optional<Values> {
                        if (!line.anyBeginsWith("--shot-")) return std::nullopt;
                        // Matches whenever any "--shot-" option is present, with no values if
                        // "--shot-accent" itself is absent, so an isolated run gets the default
                        // accent unless one is given. It follows the theme row so the accent
                        // applies to the chosen theme.
                        return line.values("--shot-accent", 1).value_or(Values{});
                    },
                    accentPreset});
    rows.push_back({"--desk-kit-root", valued("--desk-kit-root", 1), [](ProcessEntry&, const Values& values) {
                        // Only sets the search root and lets the run continue.
                        DeskKit::setSearchRootOverride(std::filesystem::path(values.front()));
                        return std::optional<int>();
                    }});
    for (const char* option : {"--shot-cozy-aux", "--shot-cozy-aux-off", "--shot-preferences", "--shot-hotkeys",
                               "--shot-midimap"}) {
        rows.push_back(unavailableRow(option, valued(option, 1)));
    }
    rows.push_back({"--dump-midimap-export", valued("--dump-midimap-export", 1), dumpMidiMapExport});
    for (const char* option : {"--shot-reflevels", "--shot-speakercheck", "--shot-multiout",
                               "--shot-multiout-synthetic12"}) {
        rows.push_back(unavailableRow(option, valued(option, 1)));
    }
    rows.push_back({"--shot-states", valued("--shot-states", 1), [](ProcessEntry& entry, const Values& values) {
                        entry.out() << StateFixtures::render(values[0]) << "\n";
                        return std::optional<int>(0);
                    }});
    rows.push_back({"--shot-values", valued("--shot-values", 1), [](ProcessEntry& entry, const Values& values) {
                        entry.out() << StateFixtures::renderValues(values[0]) << "\n";
                        return std::optional<int>(0);
                    }});
    rows.push_back(unavailableRow("--shot-main-size", valued("--shot-main-size", 3)));
    rows.push_back(unavailableRow("--shot-meter", valued("--shot-meter", 2)));
    rows.push_back(unavailableRow("--shot-room", valued("--shot-room", 2)));
    rows.push_back(unavailableRow("--dump-layout", valued("--dump-layout", 1)));
    for (const char* option : {"--shot-node-look", "--shot-meter-style", "--shot-room-levels", "--shot-room-select"}) {
        // Accepted with their value and ignored, so screenshots that pass them still launch.
        rows.push_back({option, valued(option, 1), presetWithoutView});
    }
    rows.push_back(unavailableRow("--shot-main-scaled", valued("--shot-main-scaled", 2)));
    rows.push_back(unavailableRow("--shot-output-settings", valued("--shot-output-settings", 1, 1)));
    rows.push_back(unavailableRow("--shot-source-settings", valued("--shot-source-settings", 1, 1)));
    rows.push_back(unavailableRow("--shot-source-scale", valued("--shot-source-scale", 2)));
    // Last in the table, so the layout name is recorded only when no earlier row stopped the run;
    // it goes to the launcher in the LaunchRequest.
    rows.push_back({"--layout", valued("--layout", 1), [](ProcessEntry& entry, const Values& values) {
                        entry.layoutName() = values.front();
                        return std::optional<int>();
                    }});
    return rows;
}

// The table is built per entry, so setHandler changes only this entry's rows.
ProcessEntry::ProcessEntry(CommandLine commandLine, std::ostream& out, std::ostream& err, ShellAlert& alert,
                           ApplicationLauncher launcher)
    : commandLine_(std::move(commandLine)),
      out_(out),
      err_(err),
      alert_(alert),
      launcher_(std::move(launcher)),
      rows_(standardRows()) {}

ProcessEntry::~ProcessEntry() {
    // Undoes the isolation set up by the isolation row, once the run is over.
    if (isolated_) ShotIsolation::teardown();
}

// Replaces the handler of the first row with that name and keeps its matcher; false when no row
// has the name.
bool ProcessEntry::setHandler(std::string_view name, Handler handler) {
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) { return row.name == name; });
    if (found == rows_.end()) return false;
    found->handler = std::move(handler);
    return true;
}

int ProcessEntry::run() {
    for (const Row& row : rows_) {
        const auto values = row.matches(commandLine_);
        if (!values) continue;
        // None means the row's work is done and the walk continues to the next row.
        if (const auto status = row.handler(*this, *values)) {
            out_.flush();
            return *status;
        }
    }
    // Installed only when the run reaches the launcher, after every row has run without stopping.
    AppDefaults::setSessionStore(std::make_shared<ConfigurationDefaults>(
        platform::UserDefaults::standard(), platform::UserDefaults::applicationDomainName()));
    const int status = launcher_(LaunchRequest{commandLine_, layoutName_});
    out_.flush();
    return status;
}

}  // namespace zevro
