/*
 * Tests HeadphoneEQIntegration's free functions. availability returns the first reason, in a fixed
 * order, why a monitor cannot take headphone EQ, or the channel pair to use. cueChannels gathers
 * the channels in use by cue outputs. stereoIndices finds left and right by speaker label.
 * profileKey and effectiveConfig build the configuration sent on. uiState brings these together
 * with the sample rate and the live status to produce labels and engagement state.
 */
#include <gtest/gtest.h>

#include "ZevroMonitorApp/Support/RoutingFixtures.h"
#include "ZevroMonitorApp/Headphones/HeadphoneEQIntegration.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"

namespace zevro {
namespace {

namespace HP = HeadphoneEQIntegration;
using testing_support::output;

Rovoruv cue(std::string id, std::string layout, std::vector<std::int64_t> map) {
    return output(std::move(id), std::move(layout), std::move(map), std::nullopt, MonitorRole::cueA);
}

// One enabled band of type 0 at the given frequency, -3 dB and Q 1.
HeadphoneEQSettings curve(float frequencyHz = 1000) {
    HeadphoneEQSettings settings;
    settings.enabled = true;
    settings.bands = {RoomEQBand{true, 0, frequencyHz, -3, 1}};
    return settings;
}

std::optional<std::string> reason(const Rovoruv* monitor, std::set<std::int64_t> cueChannels = {},
                                  std::optional<std::int64_t> count = std::nullopt) {
    return HP::availability(monitor, cueChannels, count).reason();
}

TEST(HeadphoneEQIntegrationTest, AvailabilityReasonsInOrder) {
    struct Case {
        Rovoruv monitor;
        std::optional<std::int64_t> deviceChannels;
        std::string reason;
    };
    // The checks run in this order: role, then layout, then channel count, then map length, then
    // same channel, then range (both 64 and -1 fail), then the device's channel count. Each case
    // breaks only its own rule.
    const std::vector<Case> cases{
        {cue("c", "2.0", {0, 1}), {}, "Headphone EQ applies to the main monitor only"},
        {output("m", "Mystery", {0, 1}), {}, "Unknown output layout \"Mystery\""},
        {output("m", "7.1.4", {0, 1}), {}, "Output is 12-channel; headphone EQ needs a stereo pair"},
        {output("m", "2.0", {0}), {}, "Rovoruv has no stereo channel map"},
        {output("m", "2.0", {3, 3}), {}, "Left and right map to the same channel (3)"},
        {output("m", "2.0", {64, 1}), {}, "Channel map 64/1 is out of range"},
        {output("m", "2.0", {-1, 1}), {}, "Channel map -1/1 is out of range"},
        {output("m", "2.0", {4, 5}), 4, "Channel map 4/5 exceeds the device's 4 channels"},
    };
    EXPECT_EQ(reason(nullptr), "No monitor selected");
    for (const Case& c : cases) EXPECT_EQ(reason(&c.monitor, {}, c.deviceChannels), c.reason) << c.reason;

    const Rovoruv apart = output("m", "2.0", {1, 6});
    // Channels do not need to be next to each other; 1 and 6 fit within 8 device channels.
    EXPECT_EQ(HP::availability(&apart, {}, 8), HeadphoneEQAvailability::available(1, 6));
    const Rovoruv noCount = output("m", "2.0", {4, 5});
    // Without a device channel count only the range check applies, so 4/5 passes.
    EXPECT_EQ(HP::availability(&noCount, {}, std::nullopt).pair(), (std::pair<std::int64_t, std::int64_t>{4, 5}));
}

TEST(HeadphoneEQIntegrationTest, CueChannelsBlockThePairAscending) {
    const std::vector<Rovoruv> monitors{output("m", "2.0", {3, 2}), cue("c", "2.0", {2, 3})};
    const auto channels = HP::cueChannels(monitors);
    EXPECT_EQ(channels, (std::set<std::int64_t>{2, 3}));
    // The main map is {3,2}, but the message lists the blocked pair from the lower channel up.
    EXPECT_EQ(reason(&monitors[0], channels), "Cue is live on channel 2/3");

    // A cue on a layout that names nothing counts as stereo; -1 entries count nothing.
    const std::vector<Rovoruv> unknown{cue("c", "Mystery", {5, -1, 9})};
    EXPECT_EQ(HP::cueChannels(unknown), (std::set<std::int64_t>{5}));
    const Rovoruv mainUnknown = output("m", "Mystery", {5, 6});
    EXPECT_EQ(reason(&mainUnknown), "Unknown output layout \"Mystery\"");
}

TEST(HeadphoneEQIntegrationTest, StereoIndicesFollowLabels) {
    // These layouts are registered under test names. "test.RL" lists right before left, and
    // "test.LL" has no right speaker at all.
    SpeakerLayout reversed{"test.RL", {SpeakerLayout::layout2_0().speakers[1], SpeakerLayout::layout2_0().speakers[0]}};
    SpeakerLayout twoLeft{"test.LL", {SpeakerLayout::layout2_0().speakers[0], SpeakerLayout::layout2_0().speakers[0]}};
    SpeakerLayout::setTestOnlyLayout(reversed);
    SpeakerLayout::setTestOnlyLayout(twoLeft);
    // With reversed labels, index 1 is left, so availability turns the map {4,7} into left 7 and
    // right 4.
    EXPECT_EQ(HP::stereoIndices(output("m", "test.RL", {0, 1})), (std::pair<std::size_t, std::size_t>{1, 0}));
    EXPECT_EQ(HP::stereoIndices(output("m", "test.LL", {0, 1})), std::nullopt);
    const Rovoruv reversedMain = output("m", "test.RL", {4, 7});
    EXPECT_EQ(HP::availability(&reversedMain, {}, {}), HeadphoneEQAvailability::available(7, 4));
    // Removing both test layouts keeps them out of later tests, and a failed EXPECT does not stop
    // this cleanup.
    SpeakerLayout::removeTestOnlyLayout("test.RL");
    SpeakerLayout::removeTestOnlyLayout("test.LL");
}

TEST(HeadphoneEQIntegrationTest, ProfileKeysAndEffectiveConfig) {
    HeadphoneEQSettings custom;
    custom.bands.resize(3);
    // The key reads monitor|profile|source@version|orig or edited. Bands with no profile id give
    // "custom", empty settings give "none", and a missing dataset gives "-@-".
    EXPECT_EQ(HP::profileKey("mon1", custom), "mon1|custom|-@-|orig");
    EXPECT_EQ(HP::profileKey("mon1", HeadphoneEQSettings{}), "mon1|none|-@-|orig");
    HeadphoneEQSettings catalogue = custom;
    catalogue.profileID = "e1";
    catalogue.catalogDatasetSource = "opra";
    catalogue.catalogDatasetVersion = "entries:6";
    EXPECT_EQ(HP::profileKey("mon1", catalogue), "mon1|e1|opra@entries:6|orig");
    catalogue.customEdited = true;
    EXPECT_EQ(HP::profileKey("mon1", catalogue), "mon1|e1|opra@entries:6|edited");

    const HeadphoneEQSettings settings = curve();
    // When available, the configuration is enabled on the given left channel and copies the
    // settings' bands.
    const auto on = HP::effectiveConfig("m", settings, HeadphoneEQAvailability::available(4, 5));
    EXPECT_TRUE(on.enabled);
    EXPECT_EQ(on.leftChannel, 4);
    EXPECT_EQ(on.bands, settings.bands);
    // When unavailable, a fixed disabled configuration with no bands is sent, still carrying the
    // profile key.
    const auto off = HP::effectiveConfig("m", settings, HeadphoneEQAvailability::unavailable("x"));
    EXPECT_EQ(off, (HeadphoneEQConfig{false, 0, 1, 0, {}, HP::profileKey("m", settings)}));
}

TEST(HeadphoneEQIntegrationTest, UiStateEngagementAndLabels) {
    Rovoruv main = output("m", "2.0", {0, 1});
    main.headphone = curve();
    const std::vector<Rovoruv> monitors{main};
    HeadphoneEQStatus inactive;
    inactive.active = false;
    inactive.reject = HeadphoneEQReject::gain;

    // A live status of inactive with a gain rejection outweighs an otherwise active curve. Without
    // a live status the label is "Active".
    const auto live = HP::uiState("m", monitors, "m", true, 2, 48000, inactive);
    EXPECT_EQ(live.label(), "Unavailable \u2014 stage inactive (gain)");
    EXPECT_FALSE(live.isActive());
    EXPECT_EQ(HP::uiState("m", monitors, "m", true, 2, 48000, std::nullopt).label(), "Active");
    EXPECT_TRUE(HP::uiState("m", monitors, "m", true, 2, 48000, std::nullopt).isActive());
    // With the fourth argument false, the curve is enabled but not applied, and the label says no
    // source is selected.
    EXPECT_EQ(HP::uiState("m", monitors, "m", false, 2, 48000, {}).label(), "Enabled \u2014 not applied (no source selected)");

    // When another monitor is the selected one, the live status is dropped and the preview keeps
    // the curve rather than showing flat.
    const auto other = HP::uiState("m", monitors, "x", true, 2, 48000, inactive);
    EXPECT_EQ(other.label(), "Enabled \u2014 not applied (monitor not selected)");
    EXPECT_FALSE(other.liveStatus.has_value());
    EXPECT_FALSE(other.previewIsFlat());
    EXPECT_FALSE(other.isActive());
    EXPECT_EQ(other.summaryLine(), "Custom curve  \u00B7  Enabled \u2014 not applied (monitor not selected)");

    // An unknown monitor id gives default settings, a flat preview and a "monitor not found"
    // engagement, while the live status is kept.
    const auto missing = HP::uiState("gone", monitors, "gone", true, {}, 48000, inactive);
    EXPECT_EQ(missing.settings, HeadphoneEQSettings{});
    EXPECT_EQ(missing.label(), "Unavailable \u2014 No monitor selected");
    EXPECT_EQ(missing.engagement, HeadphoneEQUIState::Engagement::notEngaged("monitor not found"));
    EXPECT_TRUE(missing.liveStatus.has_value());
    EXPECT_TRUE(missing.previewIsFlat());
}

TEST(HeadphoneEQIntegrationTest, LabelPrecedence) {
    struct Case {
        std::string name;
        HeadphoneEQSettings settings;
        std::vector<std::int64_t> map;
        std::string label;
    };
    HeadphoneEQSettings disabled = curve();
    disabled.enabled = false;
    HeadphoneEQSettings flat = curve();
    flat.bands[0].enabled = false;
    HeadphoneEQSettings preampOnly = flat;
    preampOnly.preampDB = -3;
    // Unavailability comes before the disabled state, and the disabled state before a missing
    // curve. A preamp alone counts as a curve. A band at 23000 Hz is rejected at 44100.
    const std::vector<Case> cases{
        {"unavailable first", disabled, {0, 0}, "Unavailable \u2014 Left and right map to the same channel (0)"},
        {"bypassed", disabled, {0, 1}, "Bypassed"},
        {"no curve", flat, {0, 1}, "Bypassed \u2014 no curve loaded"},
        {"preamp is a curve", preampOnly, {0, 1}, "Active"},
        {"rejected", curve(23000), {0, 1}, "Unavailable \u2014 curve rejected (frequency)"},
    };
    for (const Case& c : cases) {
        Rovoruv main = output("m", "2.0", c.map);
        main.headphone = c.settings;
        EXPECT_EQ(HP::uiState("m", {main}, "m", true, {}, 44100, {}).label(), c.label) << c.name;
    }
}

TEST(HeadphoneEQIntegrationTest, SampleRateOfValidation) {
    Rovoruv main = output("m", "2.0", {0, 1});
    main.headphone = curve(20000);
    const auto atZero = HP::uiState("m", {main}, "m", true, {}, 0, {});
    // A sample rate of 0 is replaced by 48000 before validation.
    EXPECT_EQ(atZero.sampleRate, 48000);
    EXPECT_EQ(atZero.reject, HeadphoneEQReject::none);
    EXPECT_EQ(HP::uiState("m", {main}, "m", true, {}, 44100, {}).reject, HeadphoneEQReject::none);
    // A 20000 Hz band passes at 48000 and 44100 but is rejected at 32000.
    EXPECT_EQ(HP::uiState("m", {main}, "m", true, {}, 32000, {}).reject, HeadphoneEQReject::frequency);

    // An unavailable output sends a disabled configuration, so nothing is rejected.
    main.channelMap = {0, 0};
    main.headphone = curve(23000);
    const auto unavailable = HP::uiState("m", {main}, "m", true, {}, 44100, {});
    EXPECT_FALSE(unavailable.config.enabled);
    EXPECT_TRUE(unavailable.config.bands.empty());
    EXPECT_EQ(unavailable.reject, HeadphoneEQReject::none);
}

}  // namespace
}  // namespace zevro
