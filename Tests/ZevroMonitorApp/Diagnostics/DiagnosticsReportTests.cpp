/*
 * Checks the plain-text diagnostics report: render() turns a DiagnosticsReportInputs value into
 * fixed sections under padded headings, and the tests compare whole reports or single sections
 * byte for byte. Helpers build host facts and a routing config whose devices are partly absent. A
 * fixture installs simulated audio devices whose enumeration snapshot becomes the inputs' device
 * list. collect() gathers windows, devices and recent log events from the running process, and
 * render() is then applied to its result. HostFacts parsing of release text and uptime text, plus
 * a live host read, close the file.
 */
#include "ZevroMonitorApp/Diagnostics/DiagnosticsReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/UI/Window.h"
#include "Support/SimulatedHardware.h"
#include "Support/TemporaryFolder.h"
#include "ZevroCore/Devices/AudioSystem.h"
#include "ZevroMonitorApp/Diagnostics/DiagnosticsLog.h"
#include "ZevroMonitorApp/Diagnostics/HostFacts.h"
#include "ZevroMonitorApp/Model/ConfigDirectoryOverride.h"

namespace zevro {
namespace {

using testing_support::plainDevice;
using testing_support::SimulatedHardware;

/// The lines of one section: its heading and everything up to the next one.
std::string section(const std::string& report, const std::string& heading) {
    // Anchors on the heading wrapped in newlines, so a heading at the very start of the report
    // would not be found. The section runs to the blank line before the next "== " heading,
    // keeping its own trailing newline, or else to the end of the report.
    const auto start = report.find("\n" + heading + "\n");
    // Returns a marker instead of an empty string, so a failed comparison names the missing
    // heading.
    if (start == std::string::npos) return "(missing " + heading + ")";
    const auto end = report.find("\n\n== ", start + 1);
    return report.substr(start + 1, end == std::string::npos ? std::string::npos : end - start);
}

DiagnosticsReportInputs::Host fixtureHost() {
    DiagnosticsReportInputs::Host host;
    host.executablePath = "/opt/zevro/bin/zevro-monitor-app";
    host.operatingSystem = "Debian GNU/Linux 12 (bookworm)";
    host.processorCount = 8;
    // 16 GiB plus 5 bytes; the extra bytes must not change the printed "16 GB".
    host.physicalMemoryBytes = (std::uint64_t{16} << 30) + 5;
    // 5400 seconds is 1.5 hours and prints as "2 h", so the hours are not truncated.
    host.uptimeSeconds = 5400;
    return host;
}

// Only the header, host and theme are filled in; stats, routing, bridge and devices stay default,
// so every section shows its empty form, and the whole text is compared exactly.
TEST(DiagnosticsReport, StoppedEngineWithNothingConfiguredByteForByte) {
    DiagnosticsReportInputs inputs;
    inputs.generated = "Dec 16, 2026 at 04:12:05";
    inputs.host = fixtureHost();
    inputs.themeID = "fentolight";
    inputs.themeMaterial = "flat";

    const std::string expected =
        "FENTO Rovoruv diagnostics\n"
        "generated: Dec 16, 2026 at 04:12:05\n"
        "\n"
        "== App & system ==============================================\n"
        "version: (not running from an app bundle \u2014 /opt/zevro/bin/zevro-monitor-app)\n"
        "OS: Debian GNU/Linux 12 (bookworm)\n"
        "hardware: ? \u00B7 8 cores \u00B7 16 GB\n"
        "system uptime: 2 h\n"
        "signature: unsigned or unreadable\n"
        "\n"
        "== Microphone permission (the app captures through it) =======\n"
        "status: authorized\n"
        "bridge.authOK: false\n"
        "\n"
        "== Audio devices seen right now ==============================\n"
        "(none \u2014 CoreAudio returned an empty enumeration)\n"
        "\n"
        "== Routing \u2014 sources =========================================\n"
        "input bus device: (none)\n"
        "selected source: \n"
        "\n"
        "== Routing \u2014 outputs =========================================\n"
        "bus device (outputs with no interface of their own follow it): (none)\n"
        "\u26A0\uFE0E no output interface resolved \u2014 nothing can be bound\n"
        "selected monitor: (none)\n"
        "\n"
        "== Windows & preferences (why a settings window can hide) ====\n"
        "always on top: false   theme: fentolight   material: flat\n"
        "  (no application windows \u2014 command-line export)\n"
        "\n"
        "== Engine ====================================================\n"
        "running: false   muted(CUT): false   dim: false   volume: 0.0 dB\n"
        "source: ''   sink: ''   negotiated out: 0ch @ 0.0 Hz\n"
        "capture callbacks: 0 (non-zero 0)   capture peak: 0.0\n"
        "render frames to sink: 0 (non-zero 0, underruns 0)\n"
        "ring: writes=0 reads=0 overruns=0 underruns=0\n"
        "route (first 16): []\n"
        "last error: (none)\n"
        "start error: (none)\n"
        "switching: false   input silent: false\n"
        "engine configuration changes: 0\n"
        "\n"
        "== Satellite outputs (other interfaces sounding at the same time) \n"
        "(none running)\n"
        "\n"
        "== Capture negotiation (why a channel can be silent) =========\n"
        "(no start has been negotiated in this session)\n"
        "installed tap channels: 0\n"
        "\n"
        "== Recent events (newest last) ===============================\n"
        "(no events recorded in this session)\n";
    EXPECT_EQ(DiagnosticsReport::render(inputs), expected);
}

// Headings are padded with '=' to 62 characters counted as code points: "== Engine " is 10
// characters plus 52. The dash counts once, so "== Routing — sources " is 21 and gets 41. A
// heading already past the width gets no padding at all.
TEST(DiagnosticsReport, HeadingsPadToSixtyTwoCharactersUnlessTheTitleIsLong) {
    const std::string report = DiagnosticsReport::render({});
    EXPECT_NE(report.find("\n== Engine " + std::string(52, '=') + "\n"), std::string::npos);
    // 17 characters: the dash counts once.
    EXPECT_NE(report.find("\n== Routing \u2014 sources " + std::string(41, '=') + "\n"), std::string::npos);
    EXPECT_NE(report.find("\n== Satellite outputs (other interfaces sounding at the same time) \n"),
              std::string::npos);
}

/// Studio (the capture bus), Phones and Wide are plugged in; the output bus
/// device "Mains" is not; the operator's multi-output device also names a
/// device that is nowhere.
RoutingConfig aggregateRouting() {
    RoutingConfig config;
    // The fields here are id, UID, name, input count and output count, matching the "id=2 …
    // in=18ch out=20ch" printed for Studio.
    config.inputBus.device = AudioDeviceInfo{2, "Studio-UID", "Studio", 18, 20};
    Source mix("S1", "Mix", "2.0", {0, 1});
    Source guest("S2", "Guest", "2.0", {2, 3});
    // Guest is pinned to Phones, which is not the input bus device, so the report warns that it
    // cannot meter.
    guest.device = AudioDeviceInfo{3, "Phones-UID", "Phones", 0, 2};
    guest.trimDB = -3.5f;
    guest.muted = true;
    guest.locked = true;
    guest.peaksOn = false;
    guest.lufsOn = false;
    config.inputBus.sources = {mix, guest};
    config.selectedSourceID = "S1";

    // Mains is the bus device but is absent from the simulated hardware.
    config.outputBus.device = AudioDeviceInfo{9, "Mains-UID", "Mains", 0, 8};
    MultiOutputSpec spec;
    spec.name = "FENTO-MultiOut-Test";
    // The aggregate keeps this order; Ghost-UID is unknown to the hardware and is listed apart, as
    // an interface that is not present.
    spec.deviceUIDs = {"Mains-UID", "Phones-UID", "Wide-UID", "Ghost-UID"};
    config.outputBus.multiOutput = spec;
    Rovoruv main("M1", "Main", "7.1", {0, 1, 2, 3, 4, 5, 6, 7});
    Rovoruv cans("M2", "Cans", "2.0", {0, 1});
    cans.role = MonitorRole::cueA;
    cans.renderer = MonitorRenderer::dolbyDownmix;
    // Cans names Phones, while Main names no interface and follows the bus device.
    cans.deviceUID = "Phones-UID";
    config.outputBus.monitors = {main, cans};
    config.selectedMonitorID = "M1";
    return config;
}

class DiagnosticsReportDevices : public ::testing::Test {
protected:
    // hardware_ is declared before inputs_, so it is built first, and the snapshot taken in the
    // body sees its three devices in this order.
    DiagnosticsReportDevices()
        : hardware_({plainDevice(2, "Studio", 18, 20), plainDevice(3, "Phones", 0, 2), plainDevice(4, "Wide", 0, 16)}) {
        inputs_.devices = AudioSystem::enumerationSnapshot().devices;
    }
    SimulatedHardware hardware_;
    DiagnosticsReportInputs inputs_;
};

// Aggregate channel ranges are cumulative output counts in spec order: Mains has 8 channels,
// giving ch 1…8; Phones has 2, giving 9…10; Wide has 16, giving 11…26. Cans on Phones therefore
// maps its [0, 1] to sink channels [8, 9]. Mains keeps its 8 channels even though it is not
// present.
TEST_F(DiagnosticsReportDevices, RoutingSectionsOverAnAggregateWithAbsentInterfaces) {
    inputs_.routing = aggregateRouting();
    const std::string report = DiagnosticsReport::render(inputs_);

    EXPECT_EQ(section(report, "== Audio devices seen right now =============================="),
              "== Audio devices seen right now ==============================\n"
              "  Studio [SOURCE BUS]  in=18ch out=20ch  id=2  uid=Studio-UID\n"
              "  Phones  in=0ch out=2ch  id=3  uid=Phones-UID\n"
              "  Wide  in=0ch out=16ch  id=4  uid=Wide-UID\n");
    EXPECT_EQ(section(report, "== Routing \u2014 sources ========================================="),
              "== Routing \u2014 sources =========================================\n"
              "input bus device: Studio (in=18ch out=20ch uid=Studio-UID)\n"
              "selected source: S1\n"
              "  \u25B6 Mix \u00B7 2.0 \u00B7 map=[0, 1]\n"
              "      device: Studio (in=18ch out=20ch uid=Studio-UID)\n"
              "      trim=0.0dB muted=false locked=false peaks=true lufs=true\n"
              "    Guest \u00B7 2.0 \u00B7 map=[2, 3]\n"
              "      device: Phones (in=0ch out=2ch uid=Phones-UID)   \u26A0\uFE0E NOT on the capture bus \u2014 this "
              "source cannot meter\n"
              "      trim=-3.5dB muted=true locked=true peaks=false lufs=false\n");
    EXPECT_EQ(section(report, "== Routing \u2014 outputs ========================================="),
              "== Routing \u2014 outputs =========================================\n"
              "bus device (outputs with no interface of their own follow it): Mains (in=0ch out=8ch uid=Mains-UID)\n"
              "bound as ONE private aggregate over 3 interfaces, in this order:\n"
              "   ch   1\u20268  Mains   \u26A0\uFE0E NOT PRESENT\n"
              "   ch   9\u202610  Phones\n"
              "   ch  11\u202626  Wide\n"
              "\u26A0\uFE0E outputs ask for interfaces that are not present: [\"Ghost-UID\"]\n"
              "multi-output spec: 'FENTO-MultiOut-Test' over 4 devices [\"Mains-UID\", \"Phones-UID\", \"Wide-UID\", "
              "\"Ghost-UID\"] (pinned by the operator)\n"
              "selected monitor: M1\n"
              "  \u25B6 Main \u00B7 7.1 \u00B7 map=[0, 1, 2, 3, 4, 5, 6, 7] \u00B7 role=main renderer=none\n"
              "      interface: Mains (follows the bus)\n"
              "      trim=0.0dB muted=false locked=false peaks=true lufs=true\n"
              "    Cans \u00B7 2.0 \u00B7 map=[0, 1] \u00B7 role=cueA renderer=dolbyDownmix\n"
              "      interface: Phones   \u2192 sink channels [8, 9]\n"
              "      trim=0.0dB muted=false locked=false peaks=true lufs=true\n");
}

// Without a bus device, the binding is the selected output's interface; Gone-UID is unknown, so it
// shows 0ch and NOT PRESENT. The selected output pinned there reads "offline". Another output
// pinned to a present device outside the binding is flagged as not routed.
TEST_F(DiagnosticsReportDevices, OutputPinnedToAnUnpluggedInterface) {
    RoutingConfig config;
    Rovoruv far("M1", "Far", "2.0", {0, 1});
    far.deviceUID = "Gone-UID";
    Rovoruv lost("M2", "Lost", "2.0", {0, 1});
    lost.deviceUID = "Wide-UID";
    config.outputBus.monitors = {far, lost};
    config.selectedMonitorID = "M1";
    // The device UIDs come first and the name second; the final true renders as "derived from the
    // outputs", where the spec in aggregateRouting renders as "pinned by the operator".
    config.outputBus.multiOutput = MultiOutputSpec{{"Gone-UID"}, "FENTO-MultiOut-Derived", {2}, true};
    inputs_.routing = config;

    EXPECT_EQ(section(DiagnosticsReport::render(inputs_),
                      "== Routing \u2014 outputs ========================================="),
              "== Routing \u2014 outputs =========================================\n"
              "bus device (outputs with no interface of their own follow it): (none)\n"
              "bound to the selected output's interface: Gone-UID (0ch)   \u26A0\uFE0E NOT PRESENT\n"
              "multi-output spec: 'FENTO-MultiOut-Derived' over 1 devices [\"Gone-UID\"] (derived from the outputs)\n"
              "selected monitor: M1\n"
              "  \u25B6 Far \u00B7 2.0 \u00B7 map=[0, 1] \u00B7 role=main renderer=none\n"
              "      interface: Gone-UID (offline)\n"
              "      trim=0.0dB muted=false locked=false peaks=true lufs=true\n"
              "    Lost \u00B7 2.0 \u00B7 map=[0, 1] \u00B7 role=main renderer=none\n"
              "      interface: Wide   \u26A0\uFE0E NOT PRESENT \u2014 this output is not routed\n"
              "      trim=0.0dB muted=false locked=false peaks=true lufs=true\n");
}

// A running engine with stats, a bridge error, satellites and a negotiation filled in; each block
// is searched for as one contiguous run of lines.
TEST(DiagnosticsReport, RunningEngineSections) {
    DiagnosticsReportInputs inputs;
    auto& s = inputs.stats;
    s.isRunning = true;
    s.dimmed = true;
    s.volumeDB = -20.5f;
    s.sourceName = "Studio";
    s.sinkName = "Mains";
    s.negotiatedChannels = 8;
    s.sampleRate = 48000;
    s.callbacks = 900;
    s.nonZeroCallbacks = 850;
    s.capturePeak = 0.25f;
    // Twenty route entries with the last ten set to -1; only the first 16 print, so six -1 values
    // show.
    for (std::int64_t i = 0; i < 20; ++i) s.route.push_back(i < 10 ? i : -1);
    inputs.bridge.lastErrorMessage = "device lost";
    inputs.bridge.isSwitching = true;
    inputs.engineConfigurationChanges = 3;
    // The satellite route has 18 entries and is likewise cut to 16 in its line.
    inputs.satellites = {{7, "Phones", 2, std::vector<std::int64_t>(18, 1), 4800, 4000, 1, 2}};
    inputs.satelliteSkips = {"Wide: channels taken"};
    // 18 declared channels, 8 negotiated at 44100 Hz, and a highest consumed channel of 12. Under
    // the narrow warning, this reports channels 8 and above as silent.
    inputs.negotiation = {"Studio", 18, 8, 44100, 12, "source Mix channel map", "the driver narrowed the tap"};
    inputs.installedTapChannels = 8;
    const std::string report = DiagnosticsReport::render(inputs);

    EXPECT_NE(report.find("running: true   muted(CUT): false   dim: true   volume: -20.5 dB\n"
                          "source: 'Studio'   sink: 'Mains'   negotiated out: 8ch @ 48000.0 Hz\n"
                          "capture callbacks: 900 (non-zero 850)   capture peak: 0.25\n"),
              std::string::npos);
    EXPECT_NE(report.find("route (first 16): [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1, -1, -1, -1, -1]\n"
                          "last error: device lost\nstart error: (none)\n"
                          "switching: true   input silent: false\nengine configuration changes: 3\n"),
              std::string::npos);
    EXPECT_NE(report.find("\n  'Phones' 2ch route=[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1] frames=4800 "
                          "nonZero=4000 underruns=1 ringOverruns=2\n  skipped: Wide: channels taken\n"),
              std::string::npos);
    EXPECT_NE(report.find("source 'Studio': driver declares 18ch, the callback was negotiated at 8ch @ 44100.0 Hz\n"
                          "highest source channel the routing consumes: 12 \u2014 source Mix channel map\n"
                          "\u26A0\uFE0E NARROW: the driver narrowed the tap\n"
                          "   \u2192 channels 8 and above carry no material and are rendered silent (never "
                          "substituted).\ninstalled tap channels: 8\n"),
              std::string::npos);

    // Without the warning, the negotiation ends in the all-channels verdict; with no satellites,
    // the skipped note still follows "(none running)".
    inputs.negotiation.narrowWarning.reset();
    inputs.satellites.clear();
    const std::string plain = DiagnosticsReport::render(inputs);
    EXPECT_NE(plain.find("verdict: the callback carries every channel the routing asks for\n"), std::string::npos);
    EXPECT_NE(plain.find("(none running)\n  skipped: Wide: channels taken\n"), std::string::npos);
}

// Each microphone state maps to a fixed label. Events are appended after the last heading in the
// order given, and a multi-line event is kept as is.
TEST(DiagnosticsReport, MicrophoneLabelsAndEventsInOrder) {
    const std::vector<std::pair<MicrophoneAuthorization, std::string>> labels{
        {MicrophoneAuthorization::notDetermined, "not determined (never asked / asked and dismissed)"},
        {MicrophoneAuthorization::restricted, "RESTRICTED (managed by policy)"},
        {MicrophoneAuthorization::denied, "DENIED \u2014 System Settings \u203A Privacy & Security \u203A Microphone"},
        {MicrophoneAuthorization::authorized, "authorized"},
    };
    for (const auto& [state, label] : labels) EXPECT_EQ(DiagnosticsReport::micPermissionDescription(state), label);

    DiagnosticsReportInputs inputs;
    inputs.microphone = MicrophoneAuthorization::denied;
    inputs.events = {"2026-12-16 04:12:05.123 [LIFE] one", "2026-12-16 04:12:06.000 [ERR] two\nmore"};
    const std::string report = DiagnosticsReport::render(inputs);
    EXPECT_NE(report.find("\nstatus: DENIED"), std::string::npos);
    EXPECT_TRUE(report.ends_with("===\n2026-12-16 04:12:05.123 [LIFE] one\n2026-12-16 04:12:06.000 [ERR] two\nmore\n"));
}

// The subclass name is what appears in the window line asserted below.
class MainWindow : public platform::ui::Window {
public:
    using Window::Window;
};

// collect() reads the live process. The override folder and cleared ring make the one logged event
// the only event, SimulatedHardware supplies one device, and the windows list includes the two
// created here.
TEST(DiagnosticsReportCollect, WindowsAndEventsOfTheRunningApplication) {
    testing_support::TemporaryFolder temp("diagcollect");
    ConfigDirectoryOverride::set(temp.path());
    SimulatedHardware hardware({plainDevice(2, "Studio", 2, 2)});
    DiagnosticsLog::shared().clearForTest();

    // With no windows yet, text() renders the command-line form of the window section.
    EXPECT_NE(DiagnosticsReport::text().find("\n  (no application windows \u2014 command-line export)\n"),
              std::string::npos);

    DiagnosticsLog::shared().log(DiagCategory::device, "device appeared");
    {
        // The asserted frame is 640x508 for a 480-high rect, so the reported frame is not the rect
        // passed in.
        MainWindow main(platform::ui::Rect{100, 200, 640, 480});
        main.title = "Main";
        main.makeKeyAndOrderFront();
        // Never ordered front, so it is left out of the report even though collect() counts it
        // among the windows.
        platform::ui::Window hidden(platform::ui::Rect{0, 0, 10, 10});
        hidden.title = "Hidden";
        const auto inputs = DiagnosticsReport::collect();
        ASSERT_TRUE(inputs.windows);
        EXPECT_GE(inputs.windows->size(), 2u);
        EXPECT_EQ(inputs.devices.size(), 1u);
        ASSERT_EQ(inputs.events.size(), 1u);
        EXPECT_TRUE(inputs.events[0].ends_with("[DEV] device appeared"));
        const std::string report = DiagnosticsReport::render(inputs);
        EXPECT_NE(report.find("\n  MainWindow 'Main' level=0 key=true visible=true frame=100,200 640x508\n"),
                  std::string::npos)
            << report;
        EXPECT_EQ(report.find("'Hidden'"), std::string::npos);
    }
    // There is no fixture here, so the override and ring are reset by hand.
    ConfigDirectoryOverride::set(std::nullopt);
    DiagnosticsLog::shared().clearForTest();
}

TEST(HostFacts, OperatingSystemNameAndUptimeParsing) {
    // prettyName takes PRETTY_NAME from key=value text, stripping double or single quotes and
    // backslash escapes; a missing key or an empty value gives nullopt.
    EXPECT_EQ(HostFacts::prettyName("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(HostFacts::prettyName("PRETTY_NAME='Say \\\"hi\\\"'"), "Say \"hi\"");
    EXPECT_EQ(HostFacts::prettyName("PRETTY_NAME=Plain"), "Plain");
    EXPECT_FALSE(HostFacts::prettyName("NAME=Debian\n").has_value());
    EXPECT_FALSE(HostFacts::prettyName("PRETTY_NAME=\"\"\n").has_value());
    // uptimeSeconds reads the first number of the text and gives nullopt when none parses.
    EXPECT_EQ(HostFacts::uptimeSeconds("12345.67 890.12\n"), 12345.67);
    EXPECT_FALSE(HostFacts::uptimeSeconds("up").has_value());

    // A live read, so only bounds are checked, along with the fact that the executable path is the
    // test binary's.
    const auto host = HostFacts::read();
    EXPECT_GT(host.processorCount, 0);
    EXPECT_GT(host.physicalMemoryBytes, 0u);
    EXPECT_GT(host.uptimeSeconds, 0);
    EXPECT_NE(host.executablePath.find("ZevroMonitorAppTests"), std::string::npos);
}

}  // namespace
}  // namespace zevro
