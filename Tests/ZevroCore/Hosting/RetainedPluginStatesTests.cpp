/*
 * Checks when a plug-in setting edited without saving survives release and rebuild. Each case sets
 * the live gain to 0.25, releases or rebuilds, prepares again and reads the live gain: 0.25 means
 * the edit was resumed and 1.0 means the configured state was used. The output and source sets
 * resume the edit for the same owner and insert, even after a refused plan or a rebuild that
 * failed at a later insert. A plain rack rebuilt after a render fault, another owner or a changed
 * insert starts fresh. A second test checks that the store keeps the newest state, hands each one
 * out once and keeps only 256 entries.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "RackTestSupport.h"
#include "ZevroCore/Hosting/AudioUnitRack.h"
#include "ZevroCore/Hosting/AudioUnitRackError.h"
#include "ZevroCore/Hosting/OutputAudioUnitRacks.h"
#include "ZevroCore/Hosting/SourceAudioUnitRacks.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ProbeAudioUnit;

namespace {

float liveGain(const std::shared_ptr<platform::AudioUnit>& unit) {
    // Answers -1 when no unit was found, a value no case expects.
    return unit ? std::static_pointer_cast<ProbeAudioUnit>(unit)->gain() : -1.0f;
}

// An editor changes a plug-in without saving; the chain is then released and
// prepared again. The plug-in resumes the edited setting only when the same
// owner prepares the same insert.
TEST(RetainedPluginStates, EditedSettingsSurviveReleaseAndRebuild) {
    platform::ProbeUnitSpec spec = probeSpec("ret1", platform::ProbeOutput::gain);
    platform::ProbeComponent gain(spec);
    const AudioUnitInsert insert = insertFor(gain, "g");
    AudioUnitInsert renamed = insert;
    renamed.name = "renamed";

    struct Case {
        const char* label;
        std::function<float()> run;  // edits to 0.25, releases, prepares again; answers the new gain
        float expected;
    };
    const std::vector<Case> cases = {
        {"rack rebuilt after a render fault starts from the configured state",
         [&] {
             AudioUnitRack rack;
             const AudioUnitRackConfiguration configuration{"o", {0}, {insert}};
             rack.configure(configuration, 48000, 1);
             // Edits the live unit directly, so the configured insert still carries its original
             // state.
             std::static_pointer_cast<ProbeAudioUnit>(rack.unit("g"))->setGain(0.25f);
             std::vector<float> nan(4, std::numeric_limits<float>::quiet_NaN());
             // A NaN buffer makes the rack record a render error.
             rack.processOutcome(nan.data(), 4, 1, std::nullopt);
             EXPECT_TRUE(rack.errorMessage().has_value());
             // The same configuration again gives 1.0, so this rack does not carry the edit across
             // the fault.
             rack.configure(configuration, 48000, 1);
             return liveGain(rack.unit("g"));
         },
         1.0f},
        {"output set stopped and started",
         [&] {
             OutputAudioUnitRacks racks(4, nullptr);
             const std::vector<OutputAudioUnitTarget> plan{{"a", "o", {0}, {insert}}};
             racks.configure(plan, 48000, 1, std::nullopt);
             std::static_pointer_cast<ProbeAudioUnit>(racks.unit("a", "g"))->setGain(0.25f);
             // clear(false) releases the units, yet the configure that follows resumes the edit.
             racks.clear(false);
             racks.configure(plan, 48000, 1, std::nullopt);
             // The lookup here also names the owner and the insert, as source lookups do.
             return liveGain(racks.unit("a", "g", std::string("o"), insert));
         },
         0.25f},
        {"output set after a refused plan",
         [&] {
             OutputAudioUnitRacks racks(4, nullptr);
             const std::vector<OutputAudioUnitTarget> plan{{"a", "o", {0}, {insert}}};
             racks.configure(plan, 48000, 1, std::nullopt);
             std::static_pointer_cast<ProbeAudioUnit>(racks.unit("a", "g"))->setGain(0.25f);
             // Rate 0 is refused with OutputAudioUnitPlanError; the edit still resumes on the next
             // valid plan.
             EXPECT_THROW(racks.configure(plan, 0, 1, std::nullopt), OutputAudioUnitPlanError);
             racks.configure(plan, 48000, 1, std::nullopt);
             return liveGain(racks.unit("a", "g"));
         },
         0.25f},
        {"output set whose rebuild fails at a later insert",
         [&] {
             // Kept in an optional so the second component can be destroyed and created again
             // within the case.
             std::optional<platform::ProbeComponent> other(std::in_place, probeSpec("ret2"));
             const std::vector<OutputAudioUnitTarget> plan{{"a", "o", {0}, {insert, insertFor(*other, "p")}}};
             OutputAudioUnitRacks racks(4, nullptr);
             racks.configure(plan, 48000, 1, std::nullopt);
             std::static_pointer_cast<ProbeAudioUnit>(racks.unit("a", "g"))->setGain(0.25f);
             other.reset();  // the second plug-in is gone while the rate changes
             // The rebuild at 44100 Hz throws AudioUnitRackError while the second component is
             // gone; the first insert's edit must survive this failure.
             EXPECT_THROW(racks.configure(plan, 44100, 1, std::nullopt), AudioUnitRackError);
             other.emplace(probeSpec("ret2"));
             racks.configure(plan, 44100, 1, std::nullopt);
             return liveGain(racks.unit("a", "g"));
         },
         0.25f},
        {"output set with another owner",
         [&] {
             OutputAudioUnitRacks racks(4, nullptr);
             racks.configure({{"a", "o", {0}, {insert}}}, 48000, 1, std::nullopt);
             std::static_pointer_cast<ProbeAudioUnit>(racks.unit("a", "g"))->setGain(0.25f);
             racks.clear(false);
             // Same target and insert but owner "o2", so the edit retained for "o" is not applied.
             racks.configure({{"a", "o2", {0}, {insert}}}, 48000, 1, std::nullopt);
             return liveGain(racks.unit("a", "g"));
         },
         1.0f},
        {"output set with a changed insert",
         [&] {
             OutputAudioUnitRacks racks(4, nullptr);
             racks.configure({{"a", "o", {0}, {insert}}}, 48000, 1, std::nullopt);
             std::static_pointer_cast<ProbeAudioUnit>(racks.unit("a", "g"))->setGain(0.25f);
             // A renamed insert counts as a different insert, so the rebuilt unit starts from the
             // configured state.
             racks.configure({{"a", "o", {0}, {renamed}}}, 48000, 1, std::nullopt);
             return liveGain(racks.unit("a", "g"));
         },
         1.0f},
        {"source set stopped and started",
         [&] {
             SourceAudioUnitRacks racks(4, nullptr);
             const std::vector<SourceAudioUnitTarget> plan{{"s", "o", {0}, {insert}, {{0, {1.0f}}}, std::nullopt, {0}}};
             racks.configure(plan, 48000, 1, 1, false, false);
             // Source lookups need the owner and the insert as well as the target and insert ids.
             std::static_pointer_cast<ProbeAudioUnit>(racks.unit("s", "g", "o", insert))->setGain(0.25f);
             racks.clear(false);
             racks.configure(plan, 48000, 1, 1, false, false);
             return liveGain(racks.unit("s", "g", "o", insert));
         },
         0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.run(), c.expected);
    }
}

TEST(RetainedPluginStates, NewerStateReplacesOlderAndStoreStaysBounded) {
    // Store entries are keyed by owner and insert.
    RetainedPluginStates store;
    AudioUnitInsert insert{"g", "Gain", 1, 2, 3, false, std::nullopt};
    store.retain("o", {{insert, platform::Bytes{1}}});
    // A second state for the same owner and insert replaces the first, so the size stays 1.
    store.retain("o", {{insert, platform::Bytes{2}}});
    EXPECT_EQ(store.size(), 1u);
    // A different owner gets nothing for the same insert.
    EXPECT_EQ(store.take("other", insert), std::nullopt);
    EXPECT_EQ(store.take("o", insert), platform::Bytes{2});
    EXPECT_EQ(store.take("o", insert), std::nullopt) << "a state is resumed once";
    // 300 distinct owners fill the store to its limit of 256; owner0, retained first, is gone
    // while owner299 remains.
    for (int i = 0; i < 300; ++i) store.retain("owner" + std::to_string(i), {{insert, platform::Bytes{3}}});
    EXPECT_EQ(store.size(), 256u);
    EXPECT_EQ(store.take("owner0", insert), std::nullopt);
    EXPECT_EQ(store.take("owner299", insert), platform::Bytes{3});
}

}  // namespace
