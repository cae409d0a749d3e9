/*
 * Tests SoloSelection, which keeps two halves, solo and mute, plus a mode naming the half last
 * acted on. Each half is a set of speaker names and a set of SpeakerGroup values. The cases cover
 * group membership of built-in layout speakers, plain and additive toggling, remote OSC edits, the
 * display label and clearing. They also cover the per-channel mute flags, computed against a
 * layout and an optional set of mapped channel indices. Layouts come from a cached lookup, so
 * tests can hold references to them.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "ZevroMonitorApp/Model/SoloSelection.h"

using namespace zevro;
using Mode = SoloSelection::Mode;

namespace {

// The returned reference stays valid because std::map never moves its nodes on later inserts.
// std::less<> lets a string_view find an entry without building a string. The name must be a
// built-in layout, since the looked-up optional is dereferenced unchecked.
const SpeakerLayout& named(std::string_view name) {
    static std::map<std::string, SpeakerLayout, std::less<>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) it = cache.emplace(std::string(name), *SpeakerLayout::layout(name)).first;
    return it->second;
}

// Collects, in layout order, the labels of the speakers that belongsTo places in the group.
std::vector<std::string> groupLabels(const SpeakerLayout& layout, SpeakerGroup group) {
    std::vector<std::string> labels;
    for (const Speaker& s : layout.speakers)
        if (belongsTo(s, group)) labels.push_back(s.label);
    return labels;
}

}  // namespace

TEST(SpeakerGroups, MembershipInTheBuiltInLayouts) {
    using V = std::vector<std::string>;
    struct Case {
        const char* layout;
        SpeakerGroup group;
        V expected;
    };
    // Front is L, R and C. In these layouts, side takes the bed speakers at ±60, ±90 and ±110
    // (Lw/Rw and Ls/Rs). Rear takes Lrs/Rrs at ±150, so 5.1 has no rear members.
    const Case cases[] = {
        {"5.1", SpeakerGroup::front, {"L", "R", "C"}},
        {"5.1", SpeakerGroup::side, {"Ls", "Rs"}},
        {"5.1", SpeakerGroup::rear, {}},
        {"7.1", SpeakerGroup::rear, {"Lrs", "Rrs"}},
        {"9.1.6", SpeakerGroup::side, {"Ls", "Rs", "Lw", "Rw"}},
        {"7.1.4", SpeakerGroup::top, {"Ltf", "Rtf", "Ltr", "Rtr"}},
        {"9.2.6", SpeakerGroup::lfe, {"LFE1", "LFE2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + std::string(platform::toString(c.group)));
        EXPECT_EQ(groupLabels(named(c.layout), c.group), c.expected);
    }
    // 30° < a < 45° on the bed belongs to no group.
    const Speaker between{"X", "X", SpeakerLayer::bed, -40};
    for (SpeakerGroup group : platform::allCases<SpeakerGroup>()) EXPECT_FALSE(belongsTo(between, group));
}

TEST(SoloSelectionToggles, PlainAndAdditiveClicksOnEitherHalf) {
    using Names = std::set<std::string>;
    using Groups = std::set<SpeakerGroup>;
    struct Case {
        const char* name;
        SoloSelection before;
        std::optional<SpeakerGroup> group;  // toggled instead of the speaker "C"
        bool additive;
        Names speakers;
        Groups groups;
    };
    // The constructor fills the half that its mode names. frontAndC is just another name for
    // cAndFront.
    const SoloSelection onlyC(Mode::solo, {"C"}, {});
    const SoloSelection cAndFront(Mode::solo, {"C"}, {SpeakerGroup::front});
    const SoloSelection lr(Mode::solo, {"L", "R"}, {});
    const SoloSelection onlyFront(Mode::solo, {}, {SpeakerGroup::front});
    const SoloSelection& frontAndC = cAndFront;
    // A plain click makes the target the only selection of its half and clears the other kind of
    // selection. If the target already was the only selection, the half empties instead. An
    // additive click flips only the target's membership. So plain C on {C}+front leaves {C}, and
    // plain side on {front}+C leaves {side}.
    const Case cases[] = {
        {"plain C on {C} turns off", onlyC, std::nullopt, false, {}, {}},
        {"plain C on {C}+front keeps C", cAndFront, std::nullopt, false, {"C"}, {}},
        {"plain C on {L,R}", lr, std::nullopt, false, {"C"}, {}},
        {"additive C on {L,R}", lr, std::nullopt, true, {"L", "R", "C"}, {}},
        {"additive C on {C}", onlyC, std::nullopt, true, {}, {}},
        {"plain front on {front} turns off", onlyFront, SpeakerGroup::front, false, {}, {}},
        {"plain front on {front}+C keeps front", frontAndC, SpeakerGroup::front, false, {}, {SpeakerGroup::front}},
        {"plain side on {front}+C", frontAndC, SpeakerGroup::side, false, {}, {SpeakerGroup::side}},
        {"additive side on {front}+C",
         frontAndC,
         SpeakerGroup::side,
         true,
         {"C"},
         {SpeakerGroup::front, SpeakerGroup::side}},
    };
    for (const Case& c : cases) {
        for (Mode half : {Mode::solo, Mode::mute}) {
            SCOPED_TRACE(std::string(c.name) + " in " + std::string(platform::toString(half)));
            // Build the same case on the chosen half, with something on the other half.
            SoloSelection s(half, c.before.soloSpeakers, c.before.soloGroups);
            const Mode other = half == Mode::solo ? Mode::mute : Mode::solo;
            (other == Mode::solo ? s.soloSpeakers : s.muteSpeakers) = {"Ltf"};
            (other == Mode::solo ? s.soloGroups : s.muteGroups) = {SpeakerGroup::lfe};
            // The other half holds "Ltf" and the lfe group. A toggle must leave them exactly as in
            // untouched and must set mode to the toggled half.
            const SoloSelection untouched = s;
            if (c.group) {
                s.toggleGroup(*c.group, c.additive);
            } else {
                s.toggleSpeaker("C", c.additive);
            }
            EXPECT_EQ(half == Mode::solo ? s.soloSpeakers : s.muteSpeakers, c.speakers);
            EXPECT_EQ(half == Mode::solo ? s.soloGroups : s.muteGroups, c.groups);
            EXPECT_EQ(other == Mode::solo ? s.soloSpeakers : s.muteSpeakers,
                      other == Mode::solo ? untouched.soloSpeakers : untouched.muteSpeakers);
            EXPECT_EQ(other == Mode::solo ? s.soloGroups : s.muteGroups,
                      other == Mode::solo ? untouched.soloGroups : untouched.muteGroups);
            EXPECT_EQ(s.mode, half);
        }
    }
}

TEST(SoloSelectionMuteFlags, SoloSilencesTheRestAndMuteAlwaysWins) {
    using Flags = std::vector<bool>;
    const bool T = true, F = false;
    struct Case {
        const char* name;
        SoloSelection selection;
        // The mapped indices are the layout positions that have a channel. nullopt treats every
        // speaker as mapped.
        std::optional<std::set<int>> mapped;
        Flags expected;
    };
    SoloSelection cSoloed(Mode::solo, {"C"}, {});
    SoloSelection cSoloedAndMuted = cSoloed;
    cSoloedAndMuted.muteSpeakers = {"C"};
    SoloSelection lsMuted(Mode::mute, {"Ls"}, {});
    SoloSelection frontSoloedLMuted(Mode::solo, {}, {SpeakerGroup::front});
    frontSoloedLMuted.muteSpeakers = {"L"};
    // Flags follow 5.1 order L, R, C, LFE, Ls, Rs, and true means silenced. A solo silences every
    // mapped speaker outside it, and a mute silences its speakers even when they are soloed. With
    // mapped {0, 2, 3}, C is soloed and mapped, so L and LFE go silent while the unmapped R, Ls
    // and Rs stay on. With mapped {0, 1}, the soloed C is unmapped, so the solo is ignored.
    const Case cases[] = {
        {"nothing selected", SoloSelection{}, std::nullopt, {F, F, F, F, F, F}},
        {"C soloed", cSoloed, std::nullopt, {T, T, F, T, T, T}},
        {"C soloed and muted", cSoloedAndMuted, std::nullopt, {T, T, T, T, T, T}},
        {"Ls muted", lsMuted, std::nullopt, {F, F, F, F, T, F}},
        {"front soloed, L muted", frontSoloedLMuted, std::nullopt, {T, F, F, T, T, T}},
        {"solo only on unmapped speakers has no effect", cSoloed, std::set<int>{0, 1}, {F, F, F, F, F, F}},
        {"unmapped speakers are never silent", cSoloed, std::set<int>{0, 2, 3}, {T, F, F, T, F, F}},
        {"unmapped mute does not count", lsMuted, std::set<int>{0}, {F, F, F, F, F, F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.selection.muteFlags(named("5.1"), c.mapped), c.expected);
    }
    // "Ls" and "Rs" at ±110 are side speakers, so the rear group selects nothing on "5.1".
    EXPECT_EQ(SoloSelection(Mode::solo, {}, {SpeakerGroup::rear}).muteFlags(named("5.1"), std::nullopt),
              Flags(6, false));
    // In 7.1 the rear group holds Lrs and Rrs, so the other six speakers are silenced.
    EXPECT_EQ(SoloSelection(Mode::solo, {}, {SpeakerGroup::rear}).muteFlags(named("7.1"), std::nullopt),
              (Flags{T, T, T, T, T, T, F, F}));
}

TEST(SoloSelectionRemote, OscSetSplitsGroupsAndIgnoresUnknownSpeakers) {
    // Off through a group: the group goes, its other members stay by name.
    SoloSelection side(Mode::mute, {}, {});
    side.soloGroups = {SpeakerGroup::side, SpeakerGroup::front};
    // In 7.1.4 the side group is Ls and Rs, so only Rs is added back by name. Mode switches to the
    // half passed in.
    side.oscSet("Ls", false, Mode::solo, named("7.1.4"));
    EXPECT_EQ(side.mode, Mode::solo);
    EXPECT_EQ(side.soloGroups, std::set<SpeakerGroup>{SpeakerGroup::front});
    EXPECT_EQ(side.soloSpeakers, (std::set<std::string>{"Rs"}));

    // A name the layout lacks: only the mode changes, even when the name is selected.
    SoloSelection lw(Mode::solo, {"Lw"}, {SpeakerGroup::side});
    lw.oscSet("Lw", false, Mode::mute, named("7.1.4"));
    SoloSelection expected(Mode::solo, {"Lw"}, {SpeakerGroup::side});
    expected.mode = Mode::mute;
    // Comparing the whole object proves both halves are unchanged. expected differs from the
    // starting value only in mode.
    EXPECT_EQ(lw, expected);

    // On inserts the name into the given half, whatever the layout has.
    SoloSelection on;
    on.oscSet("Lw", true, Mode::mute, named("5.1"));
    EXPECT_EQ(on.mode, Mode::mute);
    EXPECT_EQ(on.muteSpeakers, (std::set<std::string>{"Lw"}));
    EXPECT_TRUE(on.soloSpeakers.empty());

    // Off of a directly selected speaker just removes it.
    SoloSelection direct(Mode::solo, {"C", "L"}, {});
    direct.oscSet("C", false, Mode::solo, named("5.1"));
    EXPECT_EQ(direct.soloSpeakers, (std::set<std::string>{"L"}));
}

TEST(SoloSelectionLabel, TextsOfTheSelection) {
    struct Case {
        SoloSelection selection;
        const char* layout;
        const char* expected;
    };
    SoloSelection cLsTop(Mode::solo, {"Ls", "C"}, {});
    cLsTop.muteGroups = {SpeakerGroup::top};
    SoloSelection muteOnly(Mode::mute, {"Rtr", "Zed", "Abc"}, {SpeakerGroup::lfe, SpeakerGroup::front});
    // Upper-case group names come first, then speakers in layout order, then names the layout
    // lacks, in set order; " · " joins the halves. The empty selection prints a dash. These cases
    // show front before lfe, and side, rear, top in that order. An LFE speaker together with the
    // lfe group prints LFE once. Rear prints on 5.1 even though it selects nothing there.
    const Case cases[] = {
        {SoloSelection{}, "7.1.4", "—"},
        {SoloSelection(Mode::solo, {"LFE"}, {SpeakerGroup::front}), "7.1.4", "FRONT+LFE Solo"},
        {cLsTop, "7.1.4", "C+Ls Solo · TOP Mute"},
        {SoloSelection(Mode::solo, {"LFE"}, {SpeakerGroup::lfe}), "5.1", "LFE Solo"},
        {SoloSelection(Mode::solo, {"Lw"}, {}), "7.1.4", "Lw Solo"},
        {SoloSelection(Mode::solo, {"Lw", "C"}, {}), "7.1.4", "C+Lw Solo"},
        {muteOnly, "7.1.4", "FRONT+LFE+Rtr+Abc+Zed Mute"},
        {SoloSelection(Mode::solo, {}, {SpeakerGroup::rear, SpeakerGroup::top, SpeakerGroup::side}), "5.1",
         "SIDE+REAR+TOP Solo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.selection.label(named(c.layout)), c.expected);
    }
}

TEST(SoloSelectionClear, ClearsHalvesButKeepsTheMode) {
    SoloSelection s(Mode::mute, {"C"}, {SpeakerGroup::top});
    s.soloSpeakers = {"L"};
    s.soloGroups = {SpeakerGroup::lfe};
    SoloSelection halfCleared = s;
    // Clearing with a mode empties only that half, and clearing without an argument empties both.
    // In both cases mode stays mute.
    halfCleared.clear(Mode::solo);
    EXPECT_EQ(halfCleared, SoloSelection(Mode::mute, {"C"}, {SpeakerGroup::top}));
    s.clear();
    EXPECT_EQ(s, SoloSelection(Mode::mute, {}, {}));
    // fromString and toString use lower-case raw names.
    EXPECT_EQ(platform::fromString<Mode>("mute"), Mode::mute);
    EXPECT_EQ(platform::toString(SpeakerGroup::lfe), "lfe");
}
