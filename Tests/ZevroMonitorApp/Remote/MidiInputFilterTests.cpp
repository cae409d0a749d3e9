/*
 * Checks that MidiInputFilter::current rebuilds its source and channel from the isolated defaults
 * store on every call. It also checks that passes compares an event against an optional source and
 * an optional zero-based channel. The fixture gives each test its own defaults, so the first
 * expectation sees neither key set.
 */
#include <gtest/gtest.h>

#include <optional>

#include "Platform/Defaults/UserDefaults.h"
#include "ZevroMonitorApp/Remote/MidiInputFilter.h"
#include "ZevroMonitorApp/Support/IsolatedAppDefaults.h"

using namespace zevro;
using platform::DefaultsValue;

namespace {

// Deriving from IsolatedAppDefaults gives each test the store member that the tests below write
// the remote.* keys through.
class MidiInputFilterTest : public testing_support::IsolatedAppDefaults {};

TEST_F(MidiInputFilterTest, CurrentReadsThePreferencesEveryTime) {
    EXPECT_EQ(MidiInputFilter::current(), (MidiInputFilter{std::nullopt, std::nullopt}));
    // Each row pairs a stored preference with the channel expected back. Stored 1 gives 0 and 16
    // gives 15, while 0, 17, -3 and a missing value all give no channel filter.
    const struct {
        std::optional<DefaultsValue> stored;
        std::optional<std::uint8_t> channel;
    } channels[] = {
        {DefaultsValue(1), 0},         {DefaultsValue(16), 15},       {DefaultsValue(0), std::nullopt},
        {DefaultsValue(17), std::nullopt}, {DefaultsValue(-3), std::nullopt}, {std::nullopt, std::nullopt},
    };
    // Each row is written and then read back, so a cached value left from the previous row would
    // fail the next check.
    for (const auto& c : channels) {
        store->set("remote.midiChannel", c.stored);
        EXPECT_EQ(MidiInputFilter::current().channel, c.channel);
    }
    store->set("remote.midiSource", DefaultsValue("Desk"));
    EXPECT_EQ(MidiInputFilter::current().source, std::optional<std::string>("Desk"));
    store->set("remote.midiSource", std::nullopt);
    EXPECT_EQ(MidiInputFilter::current().source, std::nullopt);
}

TEST_F(MidiInputFilterTest, PassesOnExactSourceAndZeroBasedChannel) {
    const MidiEvent event{"Desk", 15, MidiControlKind::cc(1), 1};
    EXPECT_TRUE((MidiInputFilter{std::nullopt, std::nullopt}).passes(event));
    EXPECT_TRUE((MidiInputFilter{"Desk", 15}).passes(event));
    EXPECT_FALSE((MidiInputFilter{"Desk", 14}).passes(event));
    // A trailing space makes the source differ, so source matching is exact and untrimmed.
    EXPECT_FALSE((MidiInputFilter{"Desk ", std::nullopt}).passes(event));
}

}  // namespace
