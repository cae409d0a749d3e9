/*
 * Tests the selection logic and the static tables of SelfCheckTickets. select reads variables
 * through an Environment callback plus three mode flags and returns a selection kind with a ticket
 * name. The other functions return fixed lists of tickets, suite steps and inline case order, and
 * this file pins their sizes and chosen rows. The last test compares the tickets whose suites are
 * all registered with the comma list the build passes in.
 */
#include "ZevroMonitorApp/SelfCheck/SelfCheckTickets.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "ZevroMonitorApp/SelfCheck/SelfCheckRegistry.h"

namespace zevro {
namespace {

using K = SelfCheckSelection::Kind;

// Builds an Environment from a map: a missing name reads as nullopt, which differs from a present
// empty value.
SelfCheckTickets::Environment environment(std::map<std::string, std::string> values) {
    return [values](std::string_view name) -> std::optional<std::string> {
        const auto found = values.find(std::string(name));
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

SelfCheckSelection select(std::map<std::string, std::string> values, bool midi = false, bool headphone = false,
                          bool outputFX = false) {
    return SelfCheckTickets::select(environment(std::move(values)), midi, headphone, outputFX);
}

TEST(SelfCheckTicketsTest, SelectionFollowsItsFixedOrder) {
    // An empty ONLY value counts as unset; a ticket value wins over the MIDI and headphone flags,
    // and with both the headphone and output-effects flags but no ticket, headphone is chosen.
    EXPECT_EQ(select({}), (SelfCheckSelection{K::full, ""}));
    EXPECT_EQ(select({{"ZEVRO_SELFCHECK_ONLY", ""}}), (SelfCheckSelection{K::full, ""})) << "empty is unset";
    EXPECT_EQ(select({}, true), (SelfCheckSelection{K::midi, ""}));
    EXPECT_EQ(select({{"ZEVRO_SELFCHECK_ONLY", "0199"}}), (SelfCheckSelection{K::ticket, "0199"}));
    // With the output-effects flag set, the value 0201 gives the outputFX kind with an empty name
    // instead of a ticket selection.
    EXPECT_EQ(select({{"ZEVRO_SELFCHECK_ONLY", "0201"}}, false, false, true), (SelfCheckSelection{K::outputFX, ""}));
    EXPECT_EQ(select({{"ZEVRO_SELFCHECK_ONLY", "0146"}}, false, true), (SelfCheckSelection{K::ticket, "0146"}));
    // Matching is case-sensitive: the upper-case QA form is a ticket, while the lower-case form
    // below is unrecognised.
    EXPECT_EQ(select({{"ZEVRO_SELFCHECK_ONLY", "0144QA"}}, false, true), (SelfCheckSelection{K::ticket, "0144QA"}));
    EXPECT_EQ(select({{"ZEVRO_SELFCHECK_ONLY", "0051"}}, true), (SelfCheckSelection{K::ticket, "0051"}))
        << "the MIDI subset never overrides a ticket";
    EXPECT_EQ(select({{"ZEVRO_SELFCHECK_ONLY", "0144qa"}}), (SelfCheckSelection{K::unrecognised, "0144qa"}));
    // A name used as a suite in the full run is still unrecognised unless it is listed as a
    // ticket.
    EXPECT_EQ(select({{"ZEVRO_SELFCHECK_ONLY", "0084"}}), (SelfCheckSelection{K::unrecognised, "0084"}))
        << "a suite of the full run is not a ticket";
    // The theme variable, even when empty, together with the path selects the frozen shot ahead of
    // the ticket; the path alone leaves the full run.
    EXPECT_EQ(select({{"ZEVRO_0166_SHOT_THEME", ""}, {"ZEVRO_0166_SHOT_PATH", "/x.png"}, {"ZEVRO_SELFCHECK_ONLY", "0199"}}),
              (SelfCheckSelection{K::frozenShot, ""}));
    EXPECT_EQ(select({{"ZEVRO_0166_SHOT_PATH", "/x.png"}}), (SelfCheckSelection{K::full, ""}));
    EXPECT_EQ(select({}, false, true, true), (SelfCheckSelection{K::headphone, ""}));
}

TEST(SelfCheckTicketsTest, TicketListsHoldTheirNamesInOrder) {
    const auto& a = SelfCheckTickets::routingSentinelTickets();
    // The 28 routing sentinel tickets, the 11 fixture ones and 13 others together make up all(),
    // 52 in total.
    ASSERT_EQ(a.size(), 28u);
    EXPECT_EQ(a.front(), "0158B2");
    EXPECT_EQ(a[13], "0141desk");
    EXPECT_EQ(a.back(), "black-box");
    const auto& b = SelfCheckTickets::fixtureSentinelTickets();
    EXPECT_EQ(b, (std::vector<std::string>{"0202", "0203", "0208", "0211", "0212", "0213", "0214", "0215", "0217",
                                           "0223", "0225"}));
    const SelfCheckTicket* t0222 = SelfCheckTickets::find("0222");
    ASSERT_TRUE(t0222);
    // find returns a pointer that is checked before use; a ticket's steps name the suites it runs,
    // in order.
    ASSERT_EQ(t0222->steps.size(), 2u);
    EXPECT_EQ(t0222->steps[0].name, "run0078");
    EXPECT_EQ(SelfCheckTickets::find("0170a")->steps.front().kind, SelfCheckStep::Kind::deskKitSuite);
    EXPECT_EQ(SelfCheckTickets::find("0220")->sentinelPrefix, "0220-sentinel.");
    EXPECT_EQ(SelfCheckTickets::find("0051")->sentinel, SelfCheckSentinelKind::none);
    EXPECT_TRUE(SelfCheckTickets::find("0148")->reportsFixtureState);
    EXPECT_EQ(SelfCheckTickets::find("0201")->sentinel, SelfCheckSentinelKind::isolated);
    EXPECT_EQ(SelfCheckTickets::all().size(), 28u + 11u + 13u);
}

TEST(SelfCheckTicketsTest, SuiteBlockKeepsItsHundredAndTwentyRows) {
    const auto& block = SelfCheckTickets::suiteBlock();
    ASSERT_EQ(block.size(), 120u);
    // Rows are numbered from 1 here, so row(n) reads block[n - 1]; row 55 is block[54].
    const auto row = [&](std::size_t number) { return block[number - 1]; };
    EXPECT_EQ(row(1).name, "run0035");
    EXPECT_EQ(row(4).name, "SelfCheck0037Cases.runAll");
    EXPECT_EQ(row(31).name, "run0053");
    EXPECT_EQ(row(55), (SelfCheckStep{SelfCheckStep::Kind::deskKitRepeat, "run0141"}));
    EXPECT_EQ(row(72), (SelfCheckStep{SelfCheckStep::Kind::deskKitSuite, "run0170a"}));
    EXPECT_EQ(row(101).name, "run0148");
    EXPECT_EQ(row(103).kind, SelfCheckStep::Kind::updateConfigurationCases);
    EXPECT_EQ(row(104).name, "run0081");
    EXPECT_EQ(row(116).name, "run0062");
    EXPECT_EQ(row(117).kind, SelfCheckStep::Kind::loudnessHistoryStore);
    EXPECT_EQ(row(120).name, "run0145");
    EXPECT_EQ(SelfCheckTickets::earlySuites().size(), 3u);
    EXPECT_EQ(SelfCheckTickets::midiSuites().size(), 3u);
}

TEST(SelfCheckTicketsTest, InlineCasesRunInTheFullRunOrder) {
    const auto& order = SelfCheckTickets::inlineCaseOrder();
    ASSERT_EQ(order.size(), 164u);
    // Positions are zero-based and values are case numbers: positions 107 and 111 hold 108 and
    // 109, and case 159 sits between them at 108, so it runs right after case 108.
    EXPECT_EQ(order[107], 108);
    EXPECT_EQ(order[108], 159);
    EXPECT_EQ(order[111], 109);
    EXPECT_EQ(order.back(), 164);
}

TEST(SelfCheckTicketsTest, EveryBuiltTicketHasItsOwnCTest) {
    // A ticket exists once every suite it runs is in the build.
    std::vector<std::string> built;
    for (const SelfCheckTicket& ticket : SelfCheckTickets::all()) {
        bool complete = true;
        // A ticket counts as built only when every step's suite is found in the registry; && stops
        // looking after the first missing one.
        for (const SelfCheckStep& step : ticket.steps) complete = complete && SelfCheckRegistry::findSuite(step.name);
        if (complete) built.push_back(ticket.name);
    }
    std::vector<std::string> registered;
    // The build supplies ZEVRO_SELFCHECK_CTEST_TICKETS as a comma-separated string; empty pieces,
    // such as one after a trailing comma, are skipped before the in-order comparison with the
    // built list.
    std::stringstream text(ZEVRO_SELFCHECK_CTEST_TICKETS);
    for (std::string name; std::getline(text, name, ',');) {
        if (!name.empty()) registered.push_back(name);
    }
    EXPECT_EQ(registered, built) << "ZEVRO_SELFCHECK_TICKETS in Tests/CMakeLists.txt lists the built tickets";
}

}  // namespace
}  // namespace zevro
