/*
 * Tests AudioUnitRack using probe components that count instantiations, renders, resets and live
 * units. configure() prepares the non-bypassed inserts for a channel list, sample rate and buffer
 * width, or throws an AudioUnitRackError and also keeps its message in errorMessage().
 * processOutcome() then renders a float buffer in place and returns a bitmask of the channels it
 * silenced; the bitmask is 0 when everything was processed or passed through. Render calls are
 * wrapped in heapOperationsInRealtime so that any allocation fails the test. Other tests cover the
 * contention gate, editor lookups keyed by state identity and insert, remembered state, latency,
 * reset, and asynchronous instantiation timed by a virtual clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "Platform/AudioUnits/PropertyList.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/Semaphore.h"
#include "RackTestSupport.h"
#include "Support/RealtimeAssertions.h"
#include "ZevroCore/Hosting/AudioUnitRack.h"
#include "ZevroCore/Hosting/AudioUnitRackError.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ProbeComponent;
using platform::ProbeFailure;
using platform::ProbeOutput;

namespace {

// Returns the description of a thrown AudioUnitRackError, or "" when configure succeeds; other
// exception types pass through. It also checks that what() matches the description.
std::string configureError(AudioUnitRack& rack, const AudioUnitRackConfiguration& configuration, double rate,
                           std::int64_t width) {
    try {
        rack.configure(configuration, rate, width);
    } catch (const AudioUnitRackError& error) {
        EXPECT_EQ(error.errorDescription(), error.what());
        return error.errorDescription();
    }
    return "";
}

// Gains of 2.0 and 0.25 in series give 0.5 on chain channels 3 and 1, while channels 0 and 2 stay
// unchanged; the bypassed insert "c" is never loaded, so only 2 instantiations happen.
TEST(AudioUnitRack, RunsTheChainInChunksOnItsChannelsOnly) {
    ProbeComponent gain(probeSpec("gan1", ProbeOutput::gain));
    AudioUnitInsert first = insertFor(gain, "a");
    first.state = gainState(2.0);
    AudioUnitInsert second = insertFor(gain, "b");
    second.state = gainState(0.25);
    AudioUnitRack rack;
    rack.configure({"owner", {3, 1}, {first, second, insertFor(gain, "c", true)}}, 48000, 4);
    EXPECT_EQ(gain.counters().instantiations, 2u);

    const std::int64_t frames = 1300;
    const std::vector<float> input = ramp(frames, 4);
    std::vector<float> buffer = input;
    std::uint64_t silenced = 99;
    // silenced starts at 99 so that a missing assignment cannot pass as 0; the render must also
    // make no heap operations.
    EXPECT_EQ(heapOperationsInRealtime([&] { silenced = rack.processOutcome(buffer.data(), frames, 4, std::nullopt); }),
              0u);
    EXPECT_EQ(silenced, 0u);
    EXPECT_TRUE(channelEquals(buffer, input, 4, 0));
    EXPECT_TRUE(channelEquals(buffer, input, 4, 1, 0.5f));
    EXPECT_TRUE(channelEquals(buffer, input, 4, 2));
    EXPECT_TRUE(channelEquals(buffer, input, 4, 3, 0.5f));
    // 512 + 512 + 276 frames per unit; the last chunk starts at sample time 1024.
    EXPECT_EQ(gain.counters().renders, 6u);
    // unit() returns the live instance, which lets the test check the size and sample time of the
    // last chunk that was rendered.
    auto unit = rack.unit("b");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->lastRenderSampleTime(), 1024.0);
    EXPECT_EQ(unit->lastRenderFrames(), 276u);
    EXPECT_EQ(rack.unit("c"), nullptr);  // bypassed: never instantiated
    EXPECT_EQ(rack.errorMessage(), std::nullopt);

    // The identical configuration, rate and width keep the loaded units. The next call changes
    // only the rate from 48000 to 44100, which reloads both active inserts, so the count goes from
    // 2 to 4.
    rack.configure({"owner", {3, 1}, {first, second, insertFor(gain, "c", true)}}, 48000, 4);
    EXPECT_EQ(gain.counters().instantiations, 2u) << "an unchanged configuration reloads nothing";
    rack.configure({"owner", {3, 1}, {first, second, insertFor(gain, "c", true)}}, 44100, 4);
    EXPECT_EQ(gain.counters().instantiations, 4u);
}

// Channel indexes 64 and 69 fall outside a 64-bit mask, yet the chain must still apply a gain of
// 0.5 to them without heap use, and every other channel of the 70 must pass through.
TEST(AudioUnitRack, ChannelsAt64AndAboveRunOnAWiderBuffer) {
    ProbeComponent gain(probeSpec("gan6", ProbeOutput::gain));
    AudioUnitInsert insert = insertFor(gain, "a");
    insert.state = gainState(0.5);
    AudioUnitRack rack;
    const std::int64_t width = 70;
    const std::vector<std::int64_t> chain{69, 64, 2};
    EXPECT_EQ(configureError(rack, {"owner", chain, {insert}}, 48000, width), "");
    const std::vector<float> input = ramp(40, width);
    std::vector<float> buffer = input;
    std::uint64_t silenced = 99;
    EXPECT_EQ(heapOperationsInRealtime([&] { silenced = rack.processOutcome(buffer.data(), 40, width, std::nullopt); }),
              0u);
    EXPECT_EQ(silenced, 0u);
    for (std::int64_t ch = 0; ch < width; ++ch) {
        const bool inChain = std::find(chain.begin(), chain.end(), ch) != chain.end();
        EXPECT_TRUE(channelEquals(buffer, input, width, ch, inChain ? 0.5f : 1.0f)) << ch;
    }

    const std::string invalid = "Plug-in channels must be unique and inside the output device.";
    // The duplicate 64 is refused, and so is 70, because with width 70 the valid indexes are 0 to
    // 69.
    EXPECT_EQ(configureError(rack, {"owner", {64, 2, 64}, {insert}}, 48000, width), invalid);
    EXPECT_EQ(configureError(rack, {"owner", {70}, {insert}}, 48000, width), invalid);
}

// expectedPrefix must match the start of the message and expectedSuffix its end. The middle is
// left open because it holds the underlying error's localized description, which this test does
// not fix.
struct PreparationCase {
    const char* label;
    platform::ProbeUnitSpec spec;
    std::vector<std::int64_t> channels;
    double rate;
    int insertCount;
    std::optional<platform::Bytes> state;
    std::string expectedPrefix;
    std::string expectedSuffix;
};

// Each helper copies the default probe spec and changes one property: a failure point, the bus
// counts or the component type.
platform::ProbeUnitSpec failing(const char* subtype, ProbeFailure failure) {
    platform::ProbeUnitSpec spec = probeSpec(subtype);
    spec.failure = failure;
    return spec;
}

platform::ProbeUnitSpec withBuses(const char* subtype, int inputs, int outputs) {
    platform::ProbeUnitSpec spec = probeSpec(subtype);
    spec.inputBuses = inputs;
    spec.outputBuses = outputs;
    return spec;
}

platform::ProbeUnitSpec ofType(const char* subtype, const char* type) {
    platform::ProbeUnitSpec spec = probeSpec(subtype);
    spec.type = platform::fourCC(type);
    return spec;
}

// The hint starts with an em dash with one blank on each side, and follows the bracketed domain
// and code.
const std::string kHintChannels = " — The plug-in does not accept this output's channel count.";

// For every case, the thrown message must equal errorMessage(), no probe unit may stay alive, and
// a later render must silence exactly the configured channels that lie inside width 4 and report
// them in the mask.
TEST(AudioUnitRack, EveryPreparationFailureIsThrownStoredAndSilences) {
    const platform::Bytes notAList{1, 2, 3};
    // A valid property list whose root is an array. It is expected to be reported as a format
    // error, while bytes that are not a property list at all fail at the restore stage.
    const platform::Bytes arrayList = platform::PropertyList::writeBinary(platform::PropertyListValue::Array{1, 2});
    const std::vector<PreparationCase> cases = {
        {"five inserts", probeSpec("f001"), {0, 1}, 48000, 5, std::nullopt, "A monitor supports up to four inserts.", ""},
        {"repeated channel", probeSpec("f002"), {1, 1}, 48000, 1, std::nullopt,
         "Plug-in channels must be unique and inside the output device.", ""},
        {"channel outside", probeSpec("f003"), {0, 4}, 48000, 1, std::nullopt,
         "Plug-in channels must be unique and inside the output device.", ""},
        {"no channels", probeSpec("f004"), {}, 48000, 1, std::nullopt,
         "Plug-in channels must be unique and inside the output device.", ""},
        {"zero rate", probeSpec("f005"), {0}, 0, 1, std::nullopt,
         "The plug-in does not support this channel count or sample rate.", ""},
        {"NaN rate", probeSpec("f006"), {0}, std::nan(""), 1, std::nullopt,
         "The plug-in does not support this channel count or sample rate.", ""},
        {"generator type", ofType("f007", "augn"), {0}, 48000, 1, std::nullopt,
         "Only Audio Unit audio effects can be inserted.", ""},
        {"instantiate", failing("f008", ProbeFailure::instantiate), {0}, 48000, 1, std::nullopt,
         "Probe f008 failed while loading the plug-in: ",
         "[OSStatusErrorDomain -1] — macOS refused to load the plug-in. Reinstall it, or check that it is a current "
         "version signed for Apple silicon."},
        {"restore", failing("f009", ProbeFailure::restoreState), {0}, 48000, 1, gainState(2),
         "Probe f009 failed while restoring saved settings: ", "[OSStatusErrorDomain -50]"},
        {"unreadable state", probeSpec("f010"), {0}, 48000, 1, notAList,
         "Probe f010 failed while restoring saved settings: ", "]"},
        {"state not a dictionary", probeSpec("f011"), {0}, 48000, 1, arrayList,
         "The plug-in does not support this channel count or sample rate.", ""},
        {"bus format", failing("f012", ProbeFailure::busFormat), {0}, 48000, 1, std::nullopt,
         "Probe f012 failed while setting the channel format: ", "[OSStatusErrorDomain -10868]" + kHintChannels},
        {"allocate", failing("f013", ProbeFailure::allocate), {0}, 48000, 1, std::nullopt,
         "Probe f013 failed while allocating render resources: ", "[OSStatusErrorDomain -10875]"},
        {"verify", failing("f014", ProbeFailure::verifyFormat), {0}, 48000, 1, std::nullopt,
         "Probe f014 failed while confirming the negotiated format: ", "]"},
        {"no input bus", withBuses("f015", 0, 1), {0}, 48000, 1, std::nullopt,
         "The plug-in does not support this channel count or sample rate.", ""},
        {"two output buses", withBuses("f016", 1, 2), {0}, 48000, 1, std::nullopt,
         "The plug-in does not support this channel count or sample rate.", ""},
    };
    for (const PreparationCase& c : cases) {
        SCOPED_TRACE(c.label);
        ProbeComponent component(c.spec);
        std::vector<AudioUnitInsert> inserts;
        for (int i = 0; i < c.insertCount; ++i) {
            AudioUnitInsert insert = insertFor(component, "i" + std::to_string(i));
            insert.state = c.state;
            inserts.push_back(insert);
        }
        AudioUnitRack rack;
        // Every case uses a buffer width of 4, so channel 4 is outside it.
        const std::string message = configureError(rack, {"owner", c.channels, inserts}, c.rate, 4);
        // rfind with position 0 is a starts-with test: it returns 0 only when the prefix sits at
        // the start.
        EXPECT_EQ(message.rfind(c.expectedPrefix, 0), 0u) << message;
        EXPECT_TRUE(message.size() >= c.expectedSuffix.size() &&
                    message.compare(message.size() - c.expectedSuffix.size(), std::string::npos, c.expectedSuffix) == 0)
            << message;
        EXPECT_EQ(rack.errorMessage(), message);
        EXPECT_EQ(component.counters().live, 0) << "no unit survives a failed preparation";

        std::vector<float> buffer = ramp(8, 4);
        std::uint64_t expectedMask = 0;
        // Bit ch is set for each channel in range. For example, {0, 4} gives 0b1, because 4 is
        // outside width 4; an empty list gives 0, so nothing is silenced.
        for (std::int64_t ch : c.channels) expectedMask |= (ch >= 0 && ch < 4) ? (1ull << ch) : 0;
        EXPECT_EQ(rack.processOutcome(buffer.data(), 8, 4, std::nullopt), expectedMask);
        for (std::int64_t ch = 0; ch < 4; ++ch) {
            EXPECT_EQ(channelIsSilent(buffer, 4, ch), ((expectedMask >> ch) & 1) != 0) << "channel " << ch;
        }
    }
}

// NaN samples, missing output and short output all become OSStatus -10851, while a nonzero render
// status such as -4 is reported with its own code.
TEST(AudioUnitRack, RenderFaultsSilenceUntilPreparedAgain) {
    struct Case {
        const char* label;
        ProbeOutput output;
        platform::AudioUnitStatus renderStatus;
        std::int32_t expectedStatus;
    };
    const std::vector<Case> cases = {
        {"NaN in second channel", ProbeOutput::notANumber, 0, -10851},
        {"missing output", ProbeOutput::missingData, 0, -10851},
        {"short output", ProbeOutput::shortData, 0, -10851},
        {"render status", ProbeOutput::passThrough, -4, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        platform::ProbeUnitSpec spec = probeSpec("rfl1", c.output);
        spec.faultyChannel = 1;
        spec.renderStatus = c.renderStatus;
        ProbeComponent component(spec);
        const AudioUnitRackConfiguration configuration{"owner", {0, 2}, {insertFor(component, "x")}};
        AudioUnitRack rack;
        rack.configure(configuration, 48000, 3);

        // Two blocks of 600 frames are rendered. The count of 1 render checked below shows that
        // the first failed call stops all rendering, including later chunks and the second block,
        // until configure runs again.
        for (int block = 0; block < 2; ++block) {
            std::vector<float> buffer = ramp(600, 3);
            const std::vector<float> input = buffer;
            std::uint64_t mask = 0;
            EXPECT_EQ(heapOperationsInRealtime([&] { mask = rack.processOutcome(buffer.data(), 600, 3, std::nullopt); }),
                      0u);
            // 0b101 means chain channels 0 and 2 were silenced; channel 1 is not in the chain and
            // passes through.
            EXPECT_EQ(mask, 0b101u);
            EXPECT_TRUE(channelIsSilent(buffer, 3, 0));
            EXPECT_TRUE(channelIsSilent(buffer, 3, 2));
            EXPECT_TRUE(channelEquals(buffer, input, 3, 1));
        }
        EXPECT_EQ(component.counters().renders, 1u) << "the first failure stops the chain";
        EXPECT_EQ(rack.errorMessage(), "Audio Unit render failed (OSStatus " + std::to_string(c.expectedStatus) +
                                           "); affected output is silenced.");

        // Unlike a healthy rack, an unchanged configuration after a render failure reloads the
        // unit (instantiations 2) and clears the stored error.
        rack.configure(configuration, 48000, 3);
        EXPECT_EQ(component.counters().instantiations, 2u);
        EXPECT_EQ(rack.errorMessage(), std::nullopt);
    }
}

// While the test holds the gate, processOutcome renders nothing. With a contention list, it
// silences only the listed channels inside the width: {2, 3, 70} gives bits 2 and 3, which is 12,
// and 70 is ignored. Without a list it silences the whole width: 15 for width 4, and all 64 bits
// for width 70, including channel 69.
TEST(AudioUnitRack, BusyGateSilencesContentionChannelsOrWholeBuffer) {
    ProbeComponent component(probeSpec("cnt1"));
    AudioUnitRack rack;
    rack.configure({"owner", {2, 3}, {insertFor(component, "x")}}, 48000, 4);
    ASSERT_TRUE(rack.tryLockGate());
    const std::vector<std::int64_t> contention{2, 3, 70};
    std::vector<float> withList = ramp(16, 4);
    const std::vector<float> input = withList;
    EXPECT_EQ(rack.processOutcome(withList.data(), 16, 4, contention), 12u);
    EXPECT_TRUE(channelEquals(withList, input, 4, 0));
    EXPECT_TRUE(channelEquals(withList, input, 4, 1));
    EXPECT_TRUE(channelIsSilent(withList, 4, 2));
    EXPECT_TRUE(channelIsSilent(withList, 4, 3));
    std::vector<float> whole = ramp(16, 4);
    EXPECT_EQ(rack.processOutcome(whole.data(), 16, 4, std::nullopt), 15u);
    for (int ch = 0; ch < 4; ++ch) EXPECT_TRUE(channelIsSilent(whole, 4, ch));
    std::vector<float> wide = ramp(2, 70);
    EXPECT_EQ(rack.processOutcome(wide.data(), 2, 70, std::nullopt), ~0ull);
    EXPECT_TRUE(channelIsSilent(wide, 70, 69));
    rack.unlockGate();
    EXPECT_EQ(component.counters().renders, 0u);
}

// The rack was configured for width 2. A block of width 3 has its chain channels 0 and 1 silenced
// (0b11), and channel 2 is left as it was.
TEST(AudioUnitRack, WidthMismatchSilencesAndEmptyChainClearsFailure) {
    ProbeComponent component(probeSpec("wid1"));
    AudioUnitRack rack;
    rack.configure({"owner", {0, 1}, {insertFor(component, "x")}}, 48000, 2);
    std::vector<float> wider = ramp(4, 3);
    const std::vector<float> input = wider;
    EXPECT_EQ(rack.processOutcome(wider.data(), 4, 3, std::nullopt), 0b11u);
    EXPECT_TRUE(channelEquals(wider, input, 3, 2));

    // After a failed configure with five inserts, a configuration with no inserts is accepted even
    // though its channels {7, 7, 99} are invalid. It clears the error and passes audio through
    // unchanged.
    EXPECT_FALSE(configureError(rack, {"owner", {0, 1}, std::vector<AudioUnitInsert>(5, insertFor(component, "x"))},
                                48000, 2)
                     .empty());
    rack.configure({"owner", {7, 7, 99}, {}}, 48000, 2);
    EXPECT_EQ(rack.errorMessage(), std::nullopt);
    std::vector<float> buffer = ramp(4, 2);
    const std::vector<float> untouched = buffer;
    EXPECT_EQ(rack.processOutcome(buffer.data(), 4, 2, std::nullopt), 0u);
    EXPECT_EQ(buffer, untouched);
    // Refused block shapes touch nothing.
    EXPECT_EQ(rack.processOutcome(buffer.data(), 0, 2, std::nullopt), 0u);
    EXPECT_EQ(rack.processOutcome(buffer.data(), std::int64_t{1} << 60, 4, std::nullopt), 0u);
}

// unit() with an identity or an insert returns the unit only when both match the configuration.
// rememberState accepts only the same live unit object for an active insert with a matching
// identity and insert; a bypassed id, a wrong owner, a renamed insert or a new unit built from the
// same spec are all refused. states() covers only the active insert.
TEST(AudioUnitRack, EditorAccessFollowsIdentityAndRememberedStateKeepsThePlugin) {
    ProbeComponent gain(probeSpec("edt1", ProbeOutput::gain));
    const AudioUnitInsert live = insertFor(gain, "g");
    const AudioUnitInsert bypassed = insertFor(gain, "off", true);
    AudioUnitRackConfiguration configuration{"owner-1", {0}, {live, bypassed}};
    AudioUnitRack rack;
    rack.configure(configuration, 48000, 1);

    auto unit = rack.unit("g", std::string("owner-1"), live);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(rack.unit("g", std::string("owner-2")), nullptr);
    AudioUnitInsert other = live;
    other.name = "renamed";
    EXPECT_EQ(rack.unit("g", std::nullopt, other), nullptr);
    EXPECT_EQ(rack.unit("off"), nullptr);

    std::static_pointer_cast<platform::ProbeAudioUnit>(unit)->setGain(3.0f);
    const std::map<std::string, platform::Bytes> states = rack.states();
    ASSERT_EQ(states.size(), 1u);
    const platform::PropertyListReadResult read = platform::PropertyList::read(states.at("g"));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), platform::PropertyListValue(platform::PropertyDictionary{{"gain", 3.0}}));

    const platform::Bytes saved = states.at("g");
    EXPECT_FALSE(rack.rememberState("off", unit, saved));
    EXPECT_FALSE(rack.rememberState("g", unit, saved, std::string("owner-2")));
    EXPECT_FALSE(rack.rememberState("g", unit, saved, std::nullopt, other));
    EXPECT_FALSE(rack.rememberState("g", std::make_shared<platform::ProbeAudioUnit>(gain.spec(), nullptr), saved));
    EXPECT_TRUE(rack.rememberState("g", unit, saved, std::string("owner-1"), live));

    // Configuring with a state equal to the remembered bytes keeps the existing plug-in: the
    // instantiation count stays at 1 and the same pointer is returned.
    configuration.inserts[0].state = saved;
    rack.configure(configuration, 48000, 1);
    EXPECT_EQ(gain.counters().instantiations, 1u) << "the remembered state matches: plug-in kept";
    EXPECT_EQ(rack.unit("g"), unit);
}

// Latency adds up the prepared units, 0.002 + 0.005 = 0.007, and leaves out the bypassed "c".
// After a failed configure (rate 0), latency is 0 and reset reaches no unit, so a's reset count
// stays at 1.
TEST(AudioUnitRack, LatencySumsPreparedUnitsAndResetSparesFailedRacks) {
    platform::ProbeUnitSpec slow = probeSpec("lat1");
    slow.latencySeconds = 0.002;
    platform::ProbeUnitSpec slower = probeSpec("lat2");
    slower.latencySeconds = 0.005;
    ProbeComponent a(slow);
    ProbeComponent b(slower);
    AudioUnitRack rack;
    rack.configure({"o", {0}, {insertFor(a, "a"), insertFor(b, "b"), insertFor(b, "c", true)}}, 48000, 1);
    EXPECT_DOUBLE_EQ(rack.latency(), 0.007);
    rack.resetProcessingHistory();
    EXPECT_EQ(a.counters().resets, 1u);
    EXPECT_EQ(b.counters().resets, 1u);

    EXPECT_FALSE(configureError(rack, {"o", {0}, {insertFor(a, "a")}}, 0, 1).empty());
    EXPECT_EQ(rack.latency(), 0.0);
    rack.resetProcessingHistory();
    EXPECT_EQ(a.counters().resets, 1u);
}

// Under the virtual clock, the 20-second wait passes without real delay. Configuring on the
// calling thread is refused before anything is instantiated. Off that thread, completions after 3
// s or 0 s prepare the unit, while no completion or one after 30 s times out. A unit that stays in
// process fails the isolation check unless its flags include version 3 with required async
// instantiation.
TEST(AudioUnitRack, AsynchronousRoadWaitsTwentyVirtualSecondsAndChecksIsolation) {
    platform::ScopedVirtualClock clock;
    struct Case {
        const char* label;
        std::uint32_t flags;
        std::uint32_t manufacturer;
        std::optional<double> delay;
        bool staysInProcess;
        std::string expected;  // empty: prepared
    };
    const std::vector<Case> cases = {
        {"version 2, quick", 0, platform::fourCC("Zvro"), 3.0, false, ""},
        {"requires async", platform::kComponentFlagVersion3 | platform::kComponentFlagRequiresAsyncInstantiation,
         platform::fourCC("Zvro"), 0.0, true, ""},
        {"never completes", 0, platform::fourCC("Zvro"), std::nullopt, false,
         "Audio Unit did not initialize within 20 seconds: Probe asy1"},
        {"completes after 30 s", 0, platform::fourCC("Zvro"), 30.0, false,
         "Audio Unit did not initialize within 20 seconds: Probe asy1"},
        {"stays in process", 0, platform::fourCC("Zvro"), 0.0, true,
         "Probe asy1 failed while loading the plug-in: macOS could not load Probe asy1 in a separate Audio Unit "
         "process."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        platform::ProbeUnitSpec spec = probeSpec("asy1");
        spec.componentFlags = c.flags;
        spec.manufacturer = c.manufacturer;
        spec.asyncCompletionDelay = c.delay;
        spec.staysInProcess = c.staysInProcess;
        ProbeComponent component(spec);
        const AudioUnitRackConfiguration configuration{"o", {0}, {insertFor(component, "x")}};

        AudioUnitRack onMain;
        EXPECT_EQ(configureError(onMain, configuration, 48000, 1),
                  "Audio Unit did not initialize within 20 seconds: Use the background engine queue for Probe asy1");
        EXPECT_EQ(component.counters().instantiations, 0u);

        AudioUnitRack rack;
        const double start = platform::Clock::now();
        std::string message;
        offMainThread([&] { message = configureError(rack, configuration, 48000, 1); });
        if (c.expected.empty()) {
            EXPECT_EQ(message, "");
            EXPECT_NE(rack.unit("x"), nullptr);
        } else {
            EXPECT_EQ(message.rfind(c.expected, 0), 0u) << message;
        }
        // Only the timeout cases must have used at least 20 virtual seconds.
        if (c.expected.rfind("Audio Unit did not", 0) == 0) {
            EXPECT_GE(platform::Clock::now() - start, 20.0);
        }
    }
}

// The static instantiate reports either a unit or an error through its callback. An in-process
// component without the async flags must be refused with the isolation message and no unit.
TEST(AudioUnitRack, EditorInstantiationAppliesTheIsolationRule) {
    platform::ProbeUnitSpec spec = probeSpec("edi1");
    spec.componentFlags = 0;
    spec.staysInProcess = true;
    ProbeComponent inProcess(spec);
    // Shared: the completion thread may still be inside signal() when the wait returns.
    auto done = std::make_shared<platform::Semaphore>();
    std::shared_ptr<platform::AudioUnit> delivered;
    std::optional<platform::PlatformError> error;
    AudioUnitRack::instantiate(insertFor(inProcess, "x"), [&, done](auto unit, auto failure) {
        delivered = unit;
        error = failure;
        done->signal();
    });
    done->wait();
    EXPECT_EQ(delivered, nullptr);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->localizedDescription, "macOS could not load Probe edi1 in a separate Audio Unit process.");
}

}  // namespace
