#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zevro {

/// One call of a run: a suite by its entry name, or one of the frame's own
/// steps between the suites.
struct SelfCheckStep {
    enum class Kind {
        suite,
        /// The suite inside the desk kits (the previous search root restored after).
        deskKitSuite,
        /// The suite inside the desk kits, its titles prefixed "[desk kit] ".
        deskKitRepeat,
        /// The update-configuration inline cases 0083a to 0083c.
        updateConfigurationCases,
        /// The loudness history store installed in the run's configuration folder.
        loudnessHistoryStore,
    };
    Kind kind = Kind::suite;
    std::string name;
    bool operator==(const SelfCheckStep&) const = default;
};

/// The live-file check a ticket ends with.
enum class SelfCheckSentinelKind { none, routing, fixture, isolated, full };

struct SelfCheckTicket {
    std::string name;
    std::vector<SelfCheckStep> steps;
    SelfCheckSentinelKind sentinel = SelfCheckSentinelKind::none;
    /// The description's opening for the full form ("0146qa-sentinel.").
    std::string sentinelPrefix;
    /// Ticket "0148": the state case before its sentinel.
    bool reportsFixtureState = false;
};

/// What a run does after isolation, in the order the tests are made.
struct SelfCheckSelection {
    enum class Kind { frozenShot, ticket, headphone, outputFX, unrecognised, full, midi };
    Kind kind = Kind::full;
    /// The ticket's name (ticket and unrecognised).
    std::string ticket;
    bool operator==(const SelfCheckSelection&) const = default;
};

/// The tickets, subsets and orders of the self-check.
namespace SelfCheckTickets {

/// Reads one variable of the process environment (none when unset).
using Environment = std::function<std::optional<std::string>(std::string_view name)>;
Environment processEnvironment();

/// The ticket tables, in the order the selection tests them.
const std::vector<std::string>& routingSentinelTickets();
const std::vector<std::string>& fixtureSentinelTickets();
/// Every ticket the selection knows, with what it runs.
const std::vector<SelfCheckTicket>& all();
const SelfCheckTicket* find(std::string_view name);

SelfCheckSelection select(const Environment& environment, bool midiOnly, bool headphoneOnly, bool outputFXOnly);

/// The early suites of a full run.
const std::vector<SelfCheckStep>& earlySuites();
/// The suite block of a full run, after the speaker coordinates.
const std::vector<SelfCheckStep>& suiteBlock();
/// What the MIDI subset runs in place of the suite block.
const std::vector<SelfCheckStep>& midiSuites();
const std::vector<SelfCheckStep>& headphoneSuites();
const std::vector<SelfCheckStep>& outputFXSuites();
/// The inline cases by number, in the order a full run takes them.
const std::vector<int>& inlineCaseOrder();

}  // namespace SelfCheckTickets
}  // namespace zevro
