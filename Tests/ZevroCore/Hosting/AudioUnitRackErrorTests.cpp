/*
 * Tests how AudioUnitRackError builds its user-facing text, both the fixed messages from its
 * factory functions and the stage messages that wrap an underlying PlatformError with its domain,
 * code and sometimes a hint. They also check that AudioUnitStage converts to and from its phrase
 * exactly, and that AudioUnitRackConfiguration equality takes every field into account. Each test
 * runs a table of cases, so a new factory, stage or hint can be added as one more row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Foundation/FourCharCode.h"
#include "Platform/Foundation/PlatformError.h"
#include "ZevroCore/Hosting/AudioUnitRackConfiguration.h"
#include "ZevroCore/Hosting/AudioUnitRackError.h"

using namespace zevro;
using platform::PlatformError;

namespace {

// Hint the stage tests expect only after the instantiate stage fails with OSStatus -1.
const std::string kRefused =
    "macOS refused to load the plug-in. Reinstall it, or check that it is a current version signed for Apple silicon.";
// Hint expected for OSStatus -10879 at instantiate and for -10868 at busFormat or allocate; the
// other stage and code pairs in the table get no hint.
const std::string kChannelCount = "The plug-in does not accept this output's channel count.";

// errorDescription() and what() must both return the exact text, so callers can use either one;
// render(0) shows that a zero status is still printed as a number.
TEST(AudioUnitRackError, FixedDescriptions) {
    struct Case {
        AudioUnitRackError error;
        std::string text;
    };
    const std::vector<Case> cases = {
        {AudioUnitRackError::missing("Test EQ"), "Audio Unit unavailable: Test EQ"},
        {AudioUnitRackError::timeout("Slow Room"), "Audio Unit did not initialize within 20 seconds: Slow Room"},
        {AudioUnitRackError::render(-10851), "Audio Unit render failed (OSStatus -10851); affected output is silenced."},
        {AudioUnitRackError::render(0), "Audio Unit render failed (OSStatus 0); affected output is silenced."},
        {AudioUnitRackError::isolation("Comp"), "macOS could not load Comp in a separate Audio Unit process."},
        {AudioUnitRackError::invalidFormat(), "The plug-in does not support this channel count or sample rate."},
        {AudioUnitRackError::invalidChannels(), "Plug-in channels must be unique and inside the output device."},
        {AudioUnitRackError::tooManyInserts(), "A monitor supports up to four inserts."},
        {AudioUnitRackError::unsupportedType(), "Only Audio Unit audio effects can be inserted."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.text);
        EXPECT_EQ(std::string(c.error.what()), c.text);
    }
}

// A stage message is the unit name, then " failed while ", the stage phrase, ": ", the underlying
// description and " [domain code]", and for some pairs a " — " hint. For example, instantiate with
// status(-1) ends in "[OSStatusErrorDomain -1] — " followed by kRefused.
TEST(AudioUnitRackError, StageMessagesCarryDomainCodeAndHint) {
    // Uses the same code -1 as the instantiate hint case but in another domain, so the case shows
    // that the hint depends on the domain as well as the code.
    const PlatformError other{"FENTO.MainAudioUnit", -1, "Something else."};
    struct Case {
        AudioUnitStage stage;
        PlatformError underlying;
        std::string expected;
    };
    // The expectations read back status(code).localizedDescription instead of hard-coding it, so
    // only the layout around that text is fixed here.
    const auto status = [](std::int32_t code) { return PlatformError::fromStatus(code); };
    const std::string prefix = "Gain failed while ";
    const std::vector<Case> cases = {
        {AudioUnitStage::instantiate, status(-1),
         prefix + "loading the plug-in: " + status(-1).localizedDescription + " [OSStatusErrorDomain -1] \u2014 " +
             kRefused},
        {AudioUnitStage::instantiate, status(-10879),
         prefix + "loading the plug-in: " + status(-10879).localizedDescription +
             " [OSStatusErrorDomain -10879] \u2014 " + kChannelCount},
        {AudioUnitStage::busFormat, status(-10868),
         prefix + "setting the channel format: " + status(-10868).localizedDescription +
             " [OSStatusErrorDomain -10868] \u2014 " + kChannelCount},
        {AudioUnitStage::allocate, status(-10868),
         prefix + "allocating render resources: " + status(-10868).localizedDescription +
             " [OSStatusErrorDomain -10868] \u2014 " + kChannelCount},
        // No hint for another stage, another code, or another domain.
        {AudioUnitStage::restoreState, status(-1),
         prefix + "restoring saved settings: " + status(-1).localizedDescription + " [OSStatusErrorDomain -1]"},
        {AudioUnitStage::allocate, status(-66681),
         prefix + "allocating render resources: " + status(-66681).localizedDescription +
             " [OSStatusErrorDomain -66681]"},
        {AudioUnitStage::busFormat, status(-10879),
         prefix + "setting the channel format: " + status(-10879).localizedDescription +
             " [OSStatusErrorDomain -10879]"},
        {AudioUnitStage::instantiate, other, prefix + "loading the plug-in: Something else. [FENTO.MainAudioUnit -1]"},
        {AudioUnitStage::verifyFormat, status(-10868),
         prefix + "confirming the negotiated format: " + status(-10868).localizedDescription +
             " [OSStatusErrorDomain -10868]"},
    };
    // Besides the text, the error must keep its kind, the failed stage and the underlying error
    // unchanged, so callers can branch on them without parsing the message.
    for (const auto& c : cases) {
        const auto error = AudioUnitRackError::stage("Gain", c.stage, c.underlying);
        EXPECT_EQ(error.errorDescription(), c.expected);
        EXPECT_EQ(error.kind(), AudioUnitRackError::Kind::stage);
        EXPECT_EQ(error.failedStage(), c.stage);
        EXPECT_EQ(error.underlyingError(), c.underlying);
    }
    // The em dash is U+2014 in UTF-8, with one blank either side.
    const auto hinted = AudioUnitRackError::stage("X", AudioUnitStage::instantiate, status(-1)).errorDescription();
    EXPECT_NE(hinted.find("] \xE2\x80\x94 macOS refused"), std::string::npos);
}

// toString and audioUnitStageFromString must be exact inverses for each of the seven stages
// listed.
TEST(AudioUnitStage, TextsRoundTripExactly) {
    const std::vector<std::pair<AudioUnitStage, std::string>> table = {
        {AudioUnitStage::find, "locating the component"},
        {AudioUnitStage::instantiate, "loading the plug-in"},
        {AudioUnitStage::restoreState, "restoring saved settings"},
        {AudioUnitStage::busFormat, "setting the channel format"},
        {AudioUnitStage::allocate, "allocating render resources"},
        {AudioUnitStage::verifyFormat, "confirming the negotiated format"},
        {AudioUnitStage::editor, "opening the editor"},
    };
    for (const auto& [stage, text] : table) {
        EXPECT_EQ(toString(stage), text);
        EXPECT_EQ(audioUnitStageFromString(text), stage);
    }
    // Parsing is exact: a capital letter, a trailing blank, the empty string and the enumerator's
    // own name all give nullopt.
    for (const char* unknown : {"", "Loading the plug-in", "loading the plug-in ", "instantiate"}) {
        EXPECT_EQ(audioUnitStageFromString(unknown), std::nullopt) << unknown;
    }
}

// Equality must see the state identity, the order of the channels and the saved state bytes of
// each insert; a default-constructed value equals one built from empty fields.
TEST(AudioUnitRackConfiguration, EqualityFollowsEveryFieldIncludingInsertState) {
    const AudioUnitInsert insert{"a", "Gain", platform::fourCC("aufx"), platform::fourCC("gain"),
                                 platform::fourCC("appl"), false, platform::Bytes{1, 2, 3}};
    // The fields are given in order: state identity, channel list, inserts.
    const AudioUnitRackConfiguration base{"out-1#3", {0, 1}, {insert}};
    EXPECT_EQ(AudioUnitRackConfiguration{}, (AudioUnitRackConfiguration{"", {}, {}}));

    AudioUnitRackConfiguration savedState = base;
    savedState.inserts[0].state = platform::Bytes{1, 2, 4};
    AudioUnitRackConfiguration otherOrder = base;
    // The same two channels in the other order count as a different configuration.
    otherOrder.channels = {1, 0};
    AudioUnitRackConfiguration otherIdentity = base;
    otherIdentity.stateIdentity = "out-1#4";
    for (const auto& changed : {savedState, otherOrder, otherIdentity}) {
        EXPECT_NE(changed, base);
    }
    // A copy must compare equal to its source.
    EXPECT_EQ(AudioUnitRackConfiguration(base), base);
}

}  // namespace
