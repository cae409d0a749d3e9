/*
 * Checks that changedMask, given a previous and a next programme snapshot, returns a 64-bit mask
 * with bit n set for each output channel n whose published result differs. Each case edits a copy
 * of the studio() baseline, and the comparison runs in both argument orders, so the mask must not
 * depend on which side is previous. A second test drops the source plans to show route and slot
 * changes counting on their own. It also checks that maskOf keeps only channels 0 to 63.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ZevroCore/Controller/ProgrammePublicationScope.h"

using namespace zevro;
namespace Scope = ProgrammePublicationScope;

namespace {

// Every branch gets the same owner and the main domain, so cases differ only in id, channels and
// the optional effect target id, which links the branch to an entry in effects by id.
OutputLatencyTarget branch(std::string id, std::vector<std::int64_t> channels, std::optional<std::string> unit = {}) {
    OutputLatencyTarget t;
    t.id = std::move(id);
    t.ownerIdentity = "owner";
    t.channels = std::move(channels);
    t.domain = OutputLatencyTarget::Domain::main;
    t.audioUnitTargetID = std::move(unit);
    return t;
}

AudioUnitInsert insert(std::string id) {
    AudioUnitInsert i;
    i.id = std::move(id);
    i.name = "EQ";
    i.type = 1;
    i.subtype = 2;
    i.manufacturer = 3;
    return i;
}

/// A studio: output "main" with an effect branch on 0–1 and its dry sibling
/// on 2–3, a cue on 4–5, one source with a send to 6 and 7.
Scope::Snapshot studio() {
    Scope::Snapshot s;
    s.outputs = {branch("main:FX", {0, 1}, "fx-main"), branch("main:dry", {2, 3}), branch("cue", {4, 5})};
    s.effects = {OutputAudioUnitTarget{"fx-main", "owner", {0, 1}, {insert("eq")}}};
    SourceAudioUnitTarget source;
    source.id = "src";
    source.ownerIdentity = "owner";
    source.inputChannels = {0};
    source.sends = {SourceAudioUnitSend{6, {0.5f}}, SourceAudioUnitSend{7, {1.0f}}};
    s.sources = std::vector<SourceAudioUnitTarget>{source};
    s.route = {0, 1, 2, 3};
    return s;
}

}  // namespace

// Expected masks in worked form: the cue on channels 4 and 5 gives 0b110000, a send on channel 6
// gives 1 << 6, and the pushed duplicate on channel 9 together with channels 0 to 7 gives 0x2FF.
TEST(ProgrammePublicationScope, ChangedChannels) {
    struct Case {
        std::string name;
        std::function<void(Scope::Snapshot&)> change;
        std::uint64_t expected;
    };
    const std::vector<Case> cases{
        {"identical", [](Scope::Snapshot&) {}, 0},
        {"latency seconds only", [](Scope::Snapshot& s) { s.outputs[2].latencySeconds = 0.25; }, 0},
        {"effect branch of a target changes: the whole output",
         [](Scope::Snapshot& s) { s.outputs[0].audioUnitTargetID = "fx-other"; }, 0b1111},
        {"cue target id changes", [](Scope::Snapshot& s) { s.outputs[2].id = "cue2"; }, 0b110000},
        {"main branch id changes: it and its sibling", [](Scope::Snapshot& s) { s.outputs[1].id = "main:dry2"; },
         0b1111},
        {"send weight 0.5 to 0.7", [](Scope::Snapshot& s) { (*s.sources)[0].sends[0].weights = {0.7f}; }, 0},
        {"send weight 0.5 to 0", [](Scope::Snapshot& s) { (*s.sources)[0].sends[0].weights = {0.0f}; }, 1u << 6},
        {"insert bypassed: the effect's channels and its output",
         [](Scope::Snapshot& s) { s.effects[0].inserts[0].bypassed = true; }, 0b1111},
        {"insert renamed", [](Scope::Snapshot& s) { s.effects[0].inserts[0].name = "Other"; }, 0},
        {"route change with source plans on both sides", [](Scope::Snapshot& s) { s.route[1] = 9; }, 0},
        {"source owner changes: all its sends",
         [](Scope::Snapshot& s) { (*s.sources)[0].ownerIdentity = "someone"; }, (1u << 6) | (1u << 7)},
        {"duplicate output ids: everything touched",
         [](Scope::Snapshot& s) { s.outputs.push_back(branch("cue", {9})); }, 0x2FFu},
    };
    for (const auto& c : cases) {
        auto next = studio();
        c.change(next);
        EXPECT_EQ(Scope::changedMask(studio(), next), c.expected) << c.name;
        EXPECT_EQ(Scope::changedMask(next, studio()), c.expected) << c.name << " (reversed)";
    }
}

TEST(ProgrammePublicationScope, RoutesAndSlotsCountWithoutSourcePlans) {
    auto previous = studio();
    auto next = studio();
    next.sources.reset();
    previous.sources.reset();
    next.route = {0, 5};  // channel 1 changes; 2 and 3 end (−1)
    EXPECT_EQ(Scope::changedMask(previous, next), 0b1110u | 0b0011u);  // 2–3 widen to their output's 0–1
    previous.route = {0, 1};
    next.route = {0, 1};
    previous.slots = {{8, {0.5f, 0.0f}}};
    next.slots = {{8, {0.9f, 0.0f}}};
    EXPECT_EQ(Scope::changedMask(previous, next), 0u);
    next.slots = {{8, {0.9f, 0.1f}}};
    EXPECT_EQ(Scope::changedMask(previous, next), 1u << 8);
    // Slot 64 lies outside the mask, so replacing slot 8 with it sets only bit 8, for the slot
    // that went away.
    next.slots = {{64, {1.0f}}};
    EXPECT_EQ(Scope::changedMask(previous, next), 1u << 8);
    // -1 and 64 fall outside 0 to 63 and are dropped, while 0 and 63 set the lowest and highest
    // bits.
    EXPECT_EQ(Scope::maskOf({-1, 0, 63, 64}), (std::uint64_t{1} << 63) | 1u);
}
