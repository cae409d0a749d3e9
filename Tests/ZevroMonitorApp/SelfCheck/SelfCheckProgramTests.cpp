// The self-check as the program runs it: a child process with its home and
// XDG folders in a scratch folder holding the user's "live" files.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "Platform/Foundation/Subprocess.h"
#include "Support/TemporaryFolder.h"

namespace zevro {
namespace {
namespace fs = std::filesystem;

// Matches whole lines only: a newline is put before the output and around the line, so "ok 1" does
// not match "ok 1. x" and the last line needs its trailing newline.
struct ProgramRun {
    int status = -1;
    std::string output;
    bool has(const std::string& line) const { return ("\n" + output).find("\n" + line + "\n") != std::string::npos; }
};

class SelfCheckProgramTest : public ::testing::Test {
protected:
    testing_support::TemporaryFolder folder{"selfcheck-program"};
    fs::path home = folder.path() / "home";
    fs::path live = home / ".config" / "FENTO Rovoruv";
    fs::path tmp = folder.path() / "tmp";

    // Three live files are written and dated 48 hours back, so any write by the child would change
    // a time that homePrint records.
    void SetUp() override {
        fs::create_directories(live);
        fs::create_directories(tmp);
        for (const char* name : {"routing.json", "midimap.json", "hotkeys.json"}) {
            std::ofstream(live / name) << "{\"live\": true}\n";
            fs::last_write_time(live / name, fs::file_time_type::clock::now() - std::chrono::hours(48));
        }
    }

    /// Every file below the home folder with its size and time.
    std::map<std::string, std::string> homePrint() const {
        // Keys are paths relative to home; values hold the size, or "dir", then the write time, so
        // any entry that is created, removed, resized or touched changes the map.
        std::map<std::string, std::string> print;
        for (const auto& entry : fs::recursive_directory_iterator(home)) {
            std::string value = entry.is_regular_file() ? std::to_string(entry.file_size()) : "dir";
            value += "@" + std::to_string(entry.last_write_time().time_since_epoch().count());
            print[fs::relative(entry.path(), home).string()] = value;
        }
        return print;
    }

    std::vector<std::string> command(const std::vector<std::string>& arguments,
                                     const std::map<std::string, std::string>& environment) const {
        // The child sees only these variables and the extra ones; TMPDIR points into the scratch
        // folder so tmpIsEmpty can show the run folder was removed.
        std::vector<std::string> all{"-i",
                                     "HOME=" + home.string(),
                                     "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                     "XDG_STATE_HOME=" + (home / ".local" / "state").string(),
                                     "TMPDIR=" + tmp.string(),
                                     "LANG=C.UTF-8"};
        // Extra variables come in the map's sorted order, after the defaults and before the
        // program path, so env reads them as assignments.
        for (const auto& [name, value] : environment) all.push_back(name + "=" + value);
        all.push_back(ZEVRO_MONITOR_APP);
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }

    ProgramRun run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment = {}) {
        platform::Subprocess child("env", command(arguments, environment));
        ProgramRun result;
        result.output = child.readOutputToEnd();
        result.status = child.wait();
        return result;
    }

    bool tmpIsEmpty() const { return fs::is_empty(tmp); }
};

TEST_F(SelfCheckProgramTest, ATicketRunsItsSentinelAndWritesNothingOutsideItsRunFolder) {
    const auto before = homePrint();
    // Setting one ticket in the environment runs just that sentinel; the home print must match the
    // one taken before, and tmp must be empty again.
    const ProgramRun result = run({"--selfcheck"}, {{"ZEVRO_SELFCHECK_ONLY", "0199"}});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(result.has("ok 0199qa-sentinel. BEFORE cleanup: temp override active; live routing.json "
                           "existence/mtime unchanged=true"))
        << result.output;
    EXPECT_TRUE(result.has("passes: 1  failures: 0")) << result.output;
    // A ticket run ends with the summary line and adds no PASS line after it.
    EXPECT_TRUE(result.output.ends_with("passes: 1  failures: 0\n")) << "no PASS line for a ticket";
    EXPECT_EQ(homePrint(), before);
    EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(SelfCheckProgramTest, SentinelFormsFollowTheirTickets) {
    struct Case {
        std::string ticket;
        std::vector<std::string> arguments;
        std::string line;
    };
    // Each case pairs a ticket and flags with one whole expected line; the same ticket can print
    // different lines under different flags, as 0201 does with the output-effects flag.
    const Case cases[] = {
        {"0202", {"--selfcheck"}, "ok 0202 sentinel: fixture config; live routing/midi/hotkeys existence and mtime unchanged"},
        {"0201", {"--selfcheck"}, "ok 0201 sentinel: isolated config; live routing/midi/hotkeys existence and mtime unchanged"},
        {"0145", {"--selfcheck"},
         "ok 0145qa-sentinel. BEFORE cleanup: temp override active; live file existence/mtime unchanged routing=true "
         "midimap=true hotkeys=true"},
        {"0148", {"--selfcheck"}, "ok 0148qa-state. scoped fixture restores the complete routing configuration"},
        {"0146", {"--selfcheck-headphone"},
         "ok 0146qa-sentinel. BEFORE cleanup: temp override active; live file existence/mtime unchanged routing=true "
         "midimap=true hotkeys=true"},
        {"0201", {"--selfcheck-output-fx"},
         "ok 0111qa-sentinel. BEFORE cleanup: temp override active; live file existence/mtime unchanged routing=true "
         "midimap=true hotkeys=true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticket);
        const ProgramRun result = run(c.arguments, {{"ZEVRO_SELFCHECK_ONLY", c.ticket}});
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_TRUE(result.has(c.line)) << result.output;
    }
    // A ticket without a sentinel prints no sentinel text and counts no passes, yet still exits 0.
    const ProgramRun none = run({"--selfcheck"}, {{"ZEVRO_SELFCHECK_ONLY", "0051"}});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.output.find("sentinel"), std::string::npos) << none.output;
    EXPECT_TRUE(none.has("passes: 0  failures: 0"));
    EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(SelfCheckProgramTest, AnUnknownTicketFailsWithItsLine) {
    // The lower-case form is not recognised, so the run exits 1 with exactly the failure line and
    // the summary.
    const ProgramRun result = run({"--selfcheck"}, {{"ZEVRO_SELFCHECK_ONLY", "0144qa"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "FAIL ZEVRO_SELFCHECK_ONLY=0144qa is not a ticket this build knows how to run\n"
                             "passes: 0  failures: 1\n");
    EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(SelfCheckProgramTest, FullRunNeedsItsPassFloorAndTheMidiSubsetDoesNot) {
    // The full run here ends with zero passes, exits 1 and prints no PASS line, while the MIDI
    // subset with zero passes exits 0 and prints PASS after the summary.
    const ProgramRun full = run({"--selfcheck"});
    EXPECT_EQ(full.status, 1) << "fewer than 354 passes";
    EXPECT_TRUE(full.has("passes: 0  failures: 0")) << full.output;
    EXPECT_FALSE(full.has("PASS"));
    const ProgramRun midi = run({"--selfcheck-midi"});
    EXPECT_EQ(midi.status, 0) << midi.output;
    EXPECT_TRUE(midi.output.ends_with("passes: 0  failures: 0\nPASS\n")) << midi.output;
    EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(SelfCheckProgramTest, KeptScreenshotsNeverReplaceAForeignFolder) {
    const fs::path mine = folder.path() / "mine";
    fs::create_directories(mine);
    std::ofstream(mine / "thesis.txt") << "precious";
    // The destination holds a non-screenshot file, so the copy is refused and the file survives;
    // the next run's destination is missing, so it is created.
    const ProgramRun refused = run({"--selfcheck-midi"}, {{"ZEVRO_SELFCHECK_KEEP_THEME_SHOTS", mine.string()}});
    EXPECT_TRUE(fs::exists(mine / "thesis.txt"));
    EXPECT_NE(refused.output.find("Theme screenshots not copied: " + mine.string()), std::string::npos)
        << refused.output;
    const fs::path shots = folder.path() / "shots";
    const ProgramRun copied = run({"--selfcheck-midi"}, {{"ZEVRO_SELFCHECK_KEEP_THEME_SHOTS", shots.string()}});
    EXPECT_TRUE(copied.has("Theme screenshots copied to: " + shots.string())) << copied.output;
    EXPECT_TRUE(fs::is_directory(shots));
}

TEST_F(SelfCheckProgramTest, KillingARunMidWayLeavesTheLiveFilesAlone) {
    const auto before = homePrint();
    // The child is killed at delays from 0 to 200 ms so it stops at different points of the run;
    // each time the home print must be unchanged.
    for (int delayMs : {0, 20, 80, 200}) {
        platform::Subprocess child("env", command({"--selfcheck"}, {{"ZEVRO_SELFCHECK_ONLY", "0145"}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // Waiting after the kill reaps the child before the home folder is read again.
        child.kill();
        child.wait();
        EXPECT_EQ(homePrint(), before) << "killed after " << delayMs << " ms";
    }
}

}  // namespace
}  // namespace zevro
