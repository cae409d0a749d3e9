/*
 * Holds the fixed tables of the self-check: each named ticket with its steps and closing sentinel
 * kind, the step lists of the full, MIDI, headphone and output-FX runs, and the order of the
 * inline cases. Each table is a function-local static built once on first use and returned by
 * const reference. select reads the environment through an injected Environment and, with three
 * subset flags, picks one SelfCheckSelection. find and the two sentinel lists derive from all(),
 * so a new routing or fixture ticket in makeTickets becomes selectable at once, while the full,
 * isolated and none kinds are each named in select.
 */
#include "ZevroMonitorApp/SelfCheck/SelfCheckTickets.h"

#include <algorithm>
#include <cstdlib>

namespace zevro {
namespace SelfCheckTickets {
namespace {

using Kind = SelfCheckStep::Kind;

// Shorthands for the two step kinds that carry a suite entry name; desk marks the suite as run
// inside the desk kits.
SelfCheckStep suite(std::string name) { return {Kind::suite, std::move(name)}; }
SelfCheckStep desk(std::string name) { return {Kind::deskKitSuite, std::move(name)}; }

std::vector<SelfCheckStep> suites(std::initializer_list<const char*> names) {
    std::vector<SelfCheckStep> steps;
    for (const char* name : names) steps.push_back(suite(name));
    return steps;
}

// The prefix stays empty for every kind but full, and reportsFixtureState starts false; only
// ticket 0148 sets it.
SelfCheckTicket ticket(std::string name, std::vector<SelfCheckStep> steps, SelfCheckSentinelKind sentinel,
                       std::string prefix = {}) {
    return SelfCheckTicket{std::move(name), std::move(steps), sentinel, std::move(prefix), false};
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Push order is the order all() keeps, find searches and the sentinel lists report; every name
// here is unique, so find's first match is the only one.
std::vector<SelfCheckTicket> makeTickets() {
    using S = SelfCheckSentinelKind;
    std::vector<SelfCheckTicket> t;
    // Tickets that end with the routing sentinel.
    t.push_back(ticket("0158B2", suites({"run0158B2"}), S::routing));
    t.push_back(ticket("0159", suites({"run0159b", "run0159bWindow"}), S::routing));
    t.push_back(ticket("0161", suites({"run0161"}), S::routing));
    t.push_back(ticket("0162", suites({"run0162"}), S::routing));
    t.push_back(ticket("0163", suites({"run0163", "run0163Layout"}), S::routing));
    t.push_back(ticket("0164", suites({"run0164", "run0164Notice", "run0164R2"}), S::routing));
    t.push_back(ticket("0165", suites({"run0165"}), S::routing));
    t.push_back(ticket("0166", suites({"run0166"}), S::routing));
    t.push_back(ticket("0170a", {desk("run0170a")}, S::routing));
    t.push_back(ticket("0170b", {desk("run0170b")}, S::routing));
    t.push_back(ticket("0170c", {desk("run0170c")}, S::routing));
    t.push_back(ticket("0171", {desk("run0171")}, S::routing));
    t.push_back(ticket("0172b", suites({"run0172b"}), S::routing));
    t.push_back(ticket("0141desk", {desk("run0141")}, S::routing));
    t.push_back(ticket("0174", suites({"run0174"}), S::routing));
    t.push_back(ticket("0176", {desk("run0176")}, S::routing));
    t.push_back(ticket("0181", suites({"run0181"}), S::routing));
    t.push_back(ticket("0173", suites({"run0173"}), S::routing));
    t.push_back(ticket("0190", {desk("run0190")}, S::routing));
    t.push_back(ticket("0194", {desk("run0194")}, S::routing));
    t.push_back(ticket("0195", {desk("run0195")}, S::routing));
    t.push_back(ticket("0196", {desk("run0196")}, S::routing));
    t.push_back(ticket("0175", suites({"run0175"}), S::routing));
    t.push_back(ticket("0199", suites({"run0199"}), S::routing));
    // This ticket runs two suites named after other numbers rather than a run0222 entry.
    t.push_back(ticket("0222", suites({"run0078", "run0052"}), S::routing));
    t.push_back(ticket("0226", suites({"run0226"}), S::routing));
    t.push_back(ticket("0227", suites({"run0227"}), S::routing));
    t.push_back(ticket("black-box", suites({"runAudioBlackBox"}), S::routing));
    // Tickets that end with the fixture sentinel.
    for (const char* name : {"0202", "0203", "0208", "0211", "0212", "0213", "0214", "0215", "0217", "0223", "0225"}) {
        // Each runs the single suite "run" plus its own name, so "0202" runs "run0202"; the
        // temporary string lives to the end of this statement, after suite() has copied it into
        // the step.
        t.push_back(ticket(name, suites({(std::string("run") + name).c_str()}), S::fixture));
    }
    t.push_back(ticket("0146",
                       suites({"run0146", "run0059a", "run0061", "run0066", "run0058a", "run0058b", "run0198"}),
                       S::full, "0146qa-sentinel."));
    // Built apart so its flag can be set before it is moved into the list.
    SelfCheckTicket t0148 = ticket("0148", suites({"run0148", "run0137"}), S::full, "0148qa-sentinel.");
    t0148.reportsFixtureState = true;
    t.push_back(std::move(t0148));
    t.push_back(ticket("0144", suites({"run0144", "run0144QA"}), S::full, "0144qa-sentinel."));
    t.push_back(ticket("0144QA", suites({"run0144QA"}), S::full, "0144QAqa-sentinel."));
    t.push_back(ticket("0145", suites({"run0145"}), S::full, "0145qa-sentinel."));
    // The only ticket with the isolated sentinel.
    t.push_back(ticket("0201", suites({"run0201"}), S::isolated));
    t.push_back(ticket("0218", suites({"SelfCheck0218.run"}), S::full, "0218qa-sentinel."));
    t.push_back(ticket("0220",
                       suites({"SelfCheck0220.runParserMatrix", "SelfCheck0220.runSingleFileRejection",
                               "SelfCheck0220.runBatchMixed", "SelfCheck0220.runAcceptanceCases"}),
                       S::full, "0220-sentinel."));
    t.push_back(ticket("cozy", suites({"runCozyStudio", "runCozyAuxLook"}), S::full, "cozy-sentinel."));
    // These four end with no sentinel check.
    t.push_back(ticket("0051", suites({"run0051"}), S::none));
    t.push_back(ticket("0143", suites({"run0143"}), S::none));
    t.push_back(ticket("0183", suites({"run0183"}), S::none));
    t.push_back(ticket("0184", suites({"run0184"}), S::none));
    return t;
}

// Keeps the makeTickets order of the names with the given sentinel kind.
std::vector<std::string> namesEndingWith(SelfCheckSentinelKind sentinel) {
    std::vector<std::string> names;
    for (const SelfCheckTicket& each : all()) {
        if (each.sentinel == sentinel) names.push_back(each.name);
    }
    return names;
}

}  // namespace

Environment processEnvironment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // Each call reads getenv afresh, so a change made by a suite shows at the next read; unset
        // gives nullopt, while a set but empty variable gives an empty string.
        const char* value = std::getenv(std::string(name).c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
}

const std::vector<std::string>& routingSentinelTickets() {
    // Computed once from all() on first call and cached, unlike the environment reads in select.
    static const std::vector<std::string> names = namesEndingWith(SelfCheckSentinelKind::routing);
    return names;
}

const std::vector<std::string>& fixtureSentinelTickets() {
    static const std::vector<std::string> names = namesEndingWith(SelfCheckSentinelKind::fixture);
    return names;
}

const std::vector<SelfCheckTicket>& all() {
    static const std::vector<SelfCheckTicket> tickets = makeTickets();
    return tickets;
}

const SelfCheckTicket* find(std::string_view name) {
    const auto& tickets = all();
    const auto found =
        std::find_if(tickets.begin(), tickets.end(), [&](const SelfCheckTicket& t) { return t.name == name; });
    return found == tickets.end() ? nullptr : &*found;
}

// Tests run in a fixed precedence: ticket names and the headphone and output-FX flags interleave,
// so with ZEVRO_SELFCHECK_ONLY=0146 and headphoneOnly the ticket wins, but with 0201 and
// headphoneOnly the headphone subset wins.
SelfCheckSelection select(const Environment& environment, bool midiOnly, bool headphoneOnly, bool outputFXOnly) {
    using K = SelfCheckSelection::Kind;
    // Both shot variables must be set, even to empty text, and then every ticket and flag is
    // ignored.
    if (environment("ZEVRO_0166_SHOT_THEME") && environment("ZEVRO_0166_SHOT_PATH")) return {K::frozenShot, {}};
    // Read again at every test, as a suite may not change it in between.
    const auto ticketName = [&] { return environment("ZEVRO_SELFCHECK_ONLY").value_or(""); };
    const auto is = [&](std::initializer_list<std::string_view> names) {
        const std::string name = ticketName();
        return std::any_of(names.begin(), names.end(), [&](std::string_view each) { return name == each; });
    };
    if (is({"0146"})) return {K::ticket, "0146"};
    if (contains(routingSentinelTickets(), ticketName())) return {K::ticket, ticketName()};
    if (is({"0148"})) return {K::ticket, "0148"};
    if (is({"0144", "0144QA"})) return {K::ticket, ticketName()};
    if (headphoneOnly) return {K::headphone, {}};
    if (outputFXOnly) return {K::outputFX, {}};
    if (is({"0201"})) return {K::ticket, "0201"};
    if (contains(fixtureSentinelTickets(), ticketName())) return {K::ticket, ticketName()};
    if (is({"0051", "0143", "0183", "0184", "0218", "0220", "cozy", "0145"})) return {K::ticket, ticketName()};
    // Any other non-empty name, such as a misspelling, is returned so the caller can name it;
    // every ticket in all() is tested above.
    if (!ticketName().empty()) return {K::unrecognised, ticketName()};
    // midiOnly counts only here, so any ticket or the headphone or output-FX flag outranks it; an
    // unset and an empty name are treated alike.
    return {midiOnly ? K::midi : K::full, {}};
}

const std::vector<SelfCheckStep>& earlySuites() {
    // Each of these three suites also belongs to a ticket.
    static const std::vector<SelfCheckStep> steps = suites({"run0199", "run0226", "runCozyStudio"});
    return steps;
}

const std::vector<SelfCheckStep>& suiteBlock() {
    // An immediately invoked lambda builds the block once; list position is run position, mixing
    // plain suites, desk-kit suites and three frame steps.
    static const std::vector<SelfCheckStep> steps = [] {
        std::vector<SelfCheckStep> s = suites(
            {"run0035", "run0036", "run0040", "SelfCheck0037Cases.runAll", "run0041", "run0042", "run0043", "run0045",
             "run0044", "run0044Rotation", "run0046", "run0047", "run0048", "run0049", "run0050", "run0052",
             "run0055", "run0228", "run0051", "run0057", "run0058a", "run0058b", "run0059a", "run0060", "run0061",
             "run0064", "run0066", "run0198", "run0063", "run0067", "run0053", "run0108", "run0109", "run0054",
             "run0055UI", "run0056", "run0056B", "run0068", "run0069", "run0070", "run0071", "run0084", "run0085",
             "run0086", "run0087", "run0089", "run0095", "run0099", "run0103", "run0117", "run0118", "run0143",
             "run0139", "run0141"});
        // run0141 runs twice: plainly at the end of the list above, then again inside the desk
        // kits with prefixed titles.
        s.push_back({Kind::deskKitRepeat, "run0141"});
        for (const SelfCheckStep& step :
             suites({"run0137", "run0135", "run0134", "run0133", "run0144", "run0144QA", "run0132", "run0158",
                     "run0159b", "run0164Notice", "run0164R2", "run0164", "run0184", "run0173", "run0165",
                     "run0166"})) {
            s.push_back(step);
        }
        for (const char* name : {"run0170a", "run0170c", "run0170b", "run0171"}) s.push_back(desk(name));
        s.push_back(suite("run0181"));
        s.push_back(desk("run0176"));
        s.push_back(suite("run0175"));
        for (const char* name : {"run0190", "run0196", "run0195", "run0194"}) s.push_back(desk(name));
        for (const SelfCheckStep& step :
             suites({"run0174", "run0172b", "run0163Layout", "run0163", "run0158B2", "run0162", "run0161", "run0160",
                     "run0131", "run0130", "run0128", "run0127", "run0126", "run0125", "run0124", "run0123",
                     "run0122", "run0104", "run0148", "run0082"})) {
            s.push_back(step);
        }
        // A frame step: its name labels the update-configuration cases 0083a to 0083c and is not a
        // suite entry name.
        s.push_back({Kind::updateConfigurationCases, "0083a-0083c"});
        for (const SelfCheckStep& step :
             suites({"run0081", "run0080", "run0079", "run0078", "runAudioBlackBox", "run0227", "runCozyAuxLook",
                     "run0076", "run0075", "run0074", "run0073", "run0072", "run0062"})) {
            s.push_back(step);
        }
        // Placed after run0062, so only run0038, run0146 and run0145 follow it in the block.
        s.push_back({Kind::loudnessHistoryStore, "installLoudnessHistoryStore"});
        for (const SelfCheckStep& step : suites({"run0038", "run0146", "run0145"})) s.push_back(step);
        return s;
    }();
    return steps;
}

const std::vector<SelfCheckStep>& midiSuites() {
    static const std::vector<SelfCheckStep> steps = suites({"run0053", "run0108", "run0109"});
    return steps;
}

const std::vector<SelfCheckStep>& headphoneSuites() {
    static const std::vector<SelfCheckStep> steps = suites({"run0111", "run0113"});
    return steps;
}

const std::vector<SelfCheckStep>& outputFXSuites() {
    static const std::vector<SelfCheckStep> steps = suites({"run0115"});
    return steps;
}

const std::vector<int>& inlineCaseOrder() {
    // Cases 1 to 108, then 159 to 161, then 109 to 158, then 162 to 164: 108 + 3 + 50 + 3 = 164,
    // so each number from 1 to 164 appears exactly once, with 159 to 161 moved ahead of 109.
    static const std::vector<int> order = [] {
        std::vector<int> o;
        for (int n = 1; n <= 108; ++n) o.push_back(n);
        for (int n = 159; n <= 161; ++n) o.push_back(n);
        for (int n = 109; n <= 158; ++n) o.push_back(n);
        for (int n = 162; n <= 164; ++n) o.push_back(n);
        return o;
    }();
    return order;
}

}  // namespace SelfCheckTickets
}  // namespace zevro
