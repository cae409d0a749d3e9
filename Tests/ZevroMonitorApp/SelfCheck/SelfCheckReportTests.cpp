/*
 * Tests SelfCheckReport, which writes one "ok" or "FAIL" line per case and counts passes and
 * failures. When tracing is on, it compares the live routing configuration with a baseline after
 * each case and writes a drift line before that case's line. The live configuration is read
 * through a callback, so the tests change a local RoutingConfig between reports, and startTracing
 * supplies the baseline and the diff function. configDiffSummary is also tested on its own for its
 * fixed field order.
 */
#include "ZevroMonitorApp/SelfCheck/SelfCheckReport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace zevro {
namespace {

// The baseline has a 64-input device, a 16-output device, sources a, b and c, monitor m1, and both
// selections set; the diff cases count from these values.
RoutingConfig sample() {
    RoutingConfig config;
    config.inputBus.device = AudioDeviceInfo{1, "uid.in", "In 64", 64, 0};
    config.outputBus.device = AudioDeviceInfo{2, "uid.out", "Out 16", 0, 16};
    for (const char* id : {"a", "b", "c"}) {
        Source source;
        source.id = id;
        config.inputBus.sources.push_back(source);
    }
    Rovoruv monitor;
    monitor.id = "m1";
    config.outputBus.monitors.push_back(monitor);
    config.selectedSourceID = "a";
    config.selectedMonitorID = "m1";
    return config;
}

TEST(SelfCheckReportTest, OnlyExactlyOneSwitchesTheTraceOn) {
    // Only the exact string "1" turns tracing on; null, empty, other words and "1" padded with a
    // space all leave it off.
    EXPECT_TRUE(SelfCheckReport::traceFlag("1"));
    for (const char* value : {static_cast<const char*>(nullptr), "", "true", "yes", "0", "1 ", " 1"}) {
        EXPECT_FALSE(SelfCheckReport::traceFlag(value)) << (value ? value : "unset");
    }
}

TEST(SelfCheckReportTest, CountsAndWritesOneLinePerCase) {
    std::ostringstream out;
    RoutingConfig live = sample();
    SelfCheckReport report(out, false, [&]() -> const RoutingConfig& { return live; });
    const SelfCheckReportFunction function = report.function();
    function(true, "1. first");
    function(false, "2. second");
    // Repeated titles are each written and counted, and countFailure adds a failure without a
    // line, giving 1 pass and 3 failures.
    function(false, "2. second");  // not de-duplicated
    report.countFailure();
    EXPECT_EQ(report.passes(), 1);
    EXPECT_EQ(report.failures(), 3);
    EXPECT_EQ(out.str(), "ok 1. first\nFAIL 2. second\nFAIL 2. second\n");
    report.writeSummary();
    EXPECT_TRUE(out.str().ends_with("passes: 1  failures: 3\n"));
}

TEST(SelfCheckReportTest, DriftLineComesBeforeTheCaseDuringWhichTheConfigurationMoved) {
    std::ostringstream out;
    RoutingConfig live = sample();
    SelfCheckReport report(out, true, [&]() -> const RoutingConfig& { return live; });
    live.selectedSourceID = "b";
    // Before startTracing there is no baseline, so the changed selection is not reported even with
    // tracing on.
    report.report(true, "before tracing starts");  // no baseline yet: never traced
    report.startTracing(sample(), configDiffSummary);
    // The selection moved before this case, so its drift line comes first; the baseline then takes
    // the live configuration, so case 4 writes no drift.
    report.report(true, "3. moved the selection");
    report.report(true, "4. changed nothing");
    live.outputBus.monitors.front().trimDB = -3;
    const std::string longTitle = "5. " + std::string(57, 'x');  // 60 characters
    // A trim change is not a named field, so the summary reads "other fields differ", and the
    // title in the drift line is cut to its first 48 of 60 characters.
    report.report(false, longTitle);
    EXPECT_EQ(out.str(), "ok before tracing starts\n"
                         "## CONFIG DRIFT after [3. moved the selection]: selectedSource a->b\n"
                         "ok 3. moved the selection\n"
                         "ok 4. changed nothing\n"
                         "## CONFIG DRIFT after [" +
                             longTitle.substr(0, 48) + "]: other fields differ\nFAIL " + longTitle + "\n");
}

TEST(SelfCheckReportTest, TraceOffWritesNoDriftLineHoweverMuchChanges) {
    std::ostringstream out;
    RoutingConfig live = sample();
    SelfCheckReport report(out, false, [&]() -> const RoutingConfig& { return live; });
    report.startTracing(sample(), configDiffSummary);
    // With tracing off, even removing every source writes no drift line.
    live.inputBus.sources.clear();
    report.report(true, "x");
    EXPECT_EQ(out.str(), "ok x\n");
}

TEST(SelfCheckReportTest, DriftTitleIsCutAfterFortyEightCharactersNotBytes) {
    std::ostringstream out;
    RoutingConfig live = sample();
    SelfCheckReport report(out, true, [&]() -> const RoutingConfig& { return live; });
    report.startTracing(sample(), configDiffSummary);
    live.selectedMonitorID.reset();
    std::string title;
    // Each "⊆" is three bytes in UTF-8, so 50 of them are 150 bytes; the cut keeps 48 whole
    // characters, which is 144 bytes.
    for (int i = 0; i < 50; ++i) title += "⊆";
    report.report(true, title);
    std::string expected;
    for (int i = 0; i < 48; ++i) expected += "⊆";
    EXPECT_EQ(out.str(), "## CONFIG DRIFT after [" + expected + "]: selectedMonitor m1->nil\nok " + title + "\n");
}

TEST(SelfCheckReportTest, DeskKitAdapterPrefixesTheTitle) {
    std::ostringstream out;
    RoutingConfig live = sample();
    SelfCheckReport report(out, false, [&]() -> const RoutingConfig& { return live; });
    // The adapter wraps the report function and adds a "[desk kit] " prefix, and the case still
    // counts as a pass.
    SelfCheckReport::deskKitAdapter(report.function())(true, "0141a. gate");
    EXPECT_EQ(out.str(), "ok [desk kit] 0141a. gate\n");
    EXPECT_EQ(report.passes(), 1);
}

TEST(SelfCheckReportTest, DiffSummaryNamesWhatDiffersInItsFixedOrder) {
    const RoutingConfig base = sample();
    struct Case {
        const char* what;
        std::function<void(RoutingConfig&)> change;
        std::string summary;
    };
    // Only differing fields are listed, comma-separated, in this order: input device, output
    // device, sources, monitors, selected source, selected monitor. A missing value shows as "nil"
    // and an empty string as nothing after the arrow, and a change in channel counts alone still
    // names the device by its unchanged name.
    const Case cases[] = {
        {"equal", [](RoutingConfig&) {}, ""},
        {"sources and selection",
         [](RoutingConfig& c) {
             c.inputBus.sources.push_back(Source{});
             c.selectedSourceID = "d";
         },
         "sources 3->4, selectedSource a->d"},
        {"output device removed", [](RoutingConfig& c) { c.outputBus.device.reset(); }, "outputDevice Out 16->nil"},
        {"input channel counts only", [](RoutingConfig& c) { c.inputBus.device->inputChannels = 2; },
         "inputDevice In 64->In 64"},
        {"monitors", [](RoutingConfig& c) { c.outputBus.monitors.clear(); }, "monitors 1->0"},
        {"trim only", [](RoutingConfig& c) { c.outputBus.monitors.front().trimDB = 1; }, "other fields differ"},
        {"everything",
         [](RoutingConfig& c) {
             c.inputBus.device.reset();
             c.outputBus.device->name = "Other";
             c.inputBus.sources.clear();
             c.outputBus.monitors.clear();
             c.selectedSourceID = "";
             c.selectedMonitorID.reset();
         },
         "inputDevice In 64->nil, outputDevice Out 16->Other, sources 3->0, monitors 1->0, selectedSource a->, "
         "selectedMonitor m1->nil"},
    };
    for (const Case& c : cases) {
        RoutingConfig changed = base;
        c.change(changed);
        EXPECT_EQ(configDiffSummary(base, changed), c.summary) << c.what;
    }
}

}  // namespace
}  // namespace zevro
