// The live probes as the program runs them, on the simulated studio.
#include <gtest/gtest.h>

#include "Platform/Foundation/Subprocess.h"
#include "Support/TemporaryFolder.h"

namespace zevro {
namespace {

// Holds the exit status, which is -1 until set, and the whole standard output of one child run;
// has matches any substring, not whole lines.
struct Probe {
    int status = -1;
    std::string output;
    bool has(const std::string& text) const { return output.find(text) != std::string::npos; }
};

class SelfCheckLiveProbesTest : public ::testing::Test {
protected:
    testing_support::TemporaryFolder home{"selfcheck-probes"};

    // Runs the built program through env -i, so the child starts with only these variables: home
    // and the XDG folders point at the scratch folder, and the locale is fixed.
    Probe run(std::vector<std::string> arguments) {
        std::vector<std::string> all{"-i", "HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + home.path().string(),
                                     "XDG_STATE_HOME=" + home.path().string(), "LANG=C.UTF-8", ZEVRO_MONITOR_APP};
        all.insert(all.end(), arguments.begin(), arguments.end());
        platform::Subprocess child("env", all);
        Probe probe;
        // All output is read before wait, so the status is taken only after the child's output has
        // ended.
        probe.output = child.readOutputToEnd();
        probe.status = child.wait();
        return probe;
    }
};

TEST_F(SelfCheckLiveProbesTest, CaptureProbeMeasuresTheDeclaredWidth) {
    // The non-numeric extra argument still gives exit 0; the lines report 16 declared and 16
    // negotiated channels at a rate of 48000.
    const Probe probe = run({"--capturetest", "FENTO 16", "not-a-number"});
    EXPECT_EQ(probe.status, 0) << probe.output;
    EXPECT_TRUE(probe.has("CAPTURETEST device='FENTO 16' id=")) << probe.output;
    EXPECT_TRUE(probe.has(" declared=16ch negotiatedTap=16ch rate=48000.0 ")) << probe.output;
    EXPECT_TRUE(probe.has("CAPTURETEST requirement=15 (--capturetest asked for every channel the device declares)"));
    EXPECT_TRUE(probe.has("CAPTURETEST verdict=")) << probe.output;

    const Probe missing = run({"--capturetest", "Headphone Interface"});
    // A device with no input channels is not found among the input devices, so the probe exits 2
    // and lists the input devices it knows, including a one-channel microphone.
    EXPECT_EQ(missing.status, 2) << "no input channels";
    EXPECT_TRUE(missing.has("CAPTURETEST FAIL: no input device named 'Headphone Interface'\n  input devices: "));
    EXPECT_TRUE(missing.has("Microphone (1ch)")) << missing.output;
}

TEST_F(SelfCheckLiveProbesTest, AggregateProbeComparesThePlanWithTheDevice) {
    // The plan numbers channels in the order the devices are named: 2 from the first and 16 from
    // the second give channels 1–2 and 3–18, 18 in total.
    const Probe probe = run({"--aggtest", "FENTO 2", "--verbose", "force", "FENTO 16"});
    EXPECT_TRUE(probe.has("AGGTEST plan (what 0133 computes): FENTO 2: ch 1—2 | FENTO 16: ch 3—18  total=18ch"))
        << probe.output;
    EXPECT_TRUE(probe.has("outputChannels=18 (expected 18)")) << probe.output;
    EXPECT_TRUE(probe.has("AGGTEST order matches what we asked for: true")) << probe.output;
    EXPECT_TRUE(probe.has("AGGTEST destroyed"));
    EXPECT_EQ(probe.status, 0) << probe.output;

    // If any name fails to resolve to an output device, the probe fails with status 2 and echoes
    // the whole list.
    const Probe unresolved = run({"--aggtest", "FENTO 2", "Microphone"});
    EXPECT_EQ(unresolved.status, 2);
    EXPECT_TRUE(unresolved.has("AGGTEST FAIL: could not resolve all of [\"FENTO 2\", \"Microphone\"] to output devices"))
        << unresolved.output;
}

TEST_F(SelfCheckLiveProbesTest, ConfigurationProbeRunsOnlyOnAWhitelistedSink) {
    // A device outside the whitelist and an unknown name each give status 2 and exactly one line;
    // only a whitelisted sink reaches the controller start and the PASS line.
    const Probe refused = run({"--cfgtest", "Studio Speaker Interface"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.output, "CFGTEST FAIL: Studio Speaker Interface is not a whitelisted silent sink\n");
    const Probe missing = run({"--cfgtest", "Nothing"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.output, "CFGTEST FAIL: no device named Nothing\n");

    const Probe probe = run({"--cfgtest", "FENTO 2"});
    EXPECT_TRUE(probe.has("CFGTEST sink=FENTO 2 id=")) << probe.output;
    EXPECT_TRUE(probe.has("CFGTEST controller: startOk=")) << probe.output;
    EXPECT_TRUE(probe.has("CFGTEST PASS\n")) << probe.output;
    EXPECT_EQ(probe.status, 0);
}

}  // namespace
}  // namespace zevro
