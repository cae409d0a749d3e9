/*
 * Tests the SpeakerLayout catalogue: the ten built-in layouts with their names, channel order,
 * layers and azimuths. It also covers exact name lookup, the per-layer speaker lists,
 * programme-name indexing, and channel layout tags with the bed channel order. The test-only
 * layout table must accept adds and removes without ever shadowing a built-in, and must allow
 * edits while another thread reads layouts. Finally, SpeakerLayer must convert to and from its raw
 * strings.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "ZevroMonitorApp/Model/SpeakerLayout.h"

using namespace zevro;

namespace {

// Projects speakers to their labels in order, so whole layouts compare as one vector.
std::vector<std::string> labels(const std::vector<Speaker>& speakers) {
    std::vector<std::string> result;
    for (const Speaker& s : speakers) result.push_back(s.label);
    return result;
}

using Labels = std::vector<std::string>;

TEST(SpeakerLayout, CatalogueHasEveryLayoutInChannelOrder) {
    struct Case {
        const SpeakerLayout& constant;
        const char* name;
        Labels order;
        double surroundAzimuth;  // of "Rs", 0 when absent
    };
    const Case cases[] = {
        {SpeakerLayout::layout2_0(), "2.0", {"L", "R"}, 0},
        {SpeakerLayout::layout4_0(), "4.0", {"L", "R", "Ls", "Rs"}, 110},
        {SpeakerLayout::layout5_1(), "5.1", {"L", "R", "C", "LFE", "Ls", "Rs"}, 110},
        {SpeakerLayout::layout7_1(), "7.1", {"L", "R", "C", "LFE", "Ls", "Rs", "Lrs", "Rrs"}, 90},
        {SpeakerLayout::layout5_1_2(), "5.1.2", {"L", "R", "C", "LFE", "Ls", "Rs", "Ltm", "Rtm"}, 110},
        {SpeakerLayout::layout5_1_4(), "5.1.4", {"L", "R", "C", "LFE", "Ls", "Rs", "Ltf", "Rtf", "Ltr", "Rtr"}, 110},
        {SpeakerLayout::layout7_1_4(), "7.1.4",
         {"L", "R", "C", "LFE", "Ls", "Rs", "Lrs", "Rrs", "Ltf", "Rtf", "Ltr", "Rtr"}, 90},
        {SpeakerLayout::layout9_1_4(), "9.1.4",
         {"L", "R", "C", "LFE", "Ls", "Rs", "Lrs", "Rrs", "Lw", "Rw", "Ltf", "Rtf", "Ltr", "Rtr"}, 90},
        {SpeakerLayout::layout9_1_6(), "9.1.6",
         {"L", "R", "C", "LFE", "Ls", "Rs", "Lrs", "Rrs", "Lw", "Rw", "Ltf", "Rtf", "Ltm", "Rtm", "Ltr", "Rtr"}, 90},
        {SpeakerLayout::layout9_2_6(), "9.2.6",
         {"L", "R", "C", "LFE1", "LFE2", "Ls", "Rs", "Lrs", "Rrs", "Lw", "Rw", "Ltf", "Rtf", "Ltm", "Rtm", "Ltr",
          "Rtr"},
         90},
    };
    // Every label except Ls and Rs has the same azimuth in all layouts. Left-side speakers are
    // negative.
    const std::map<std::string, double> fixedAzimuths = {
        {"L", -30}, {"R", 30}, {"C", 0}, {"LFE", 0}, {"LFE1", -30}, {"LFE2", 30}, {"Lrs", -150}, {"Rrs", 150},
        {"Lw", -60}, {"Rw", 60}, {"Ltf", -45}, {"Rtf", 45}, {"Ltm", -90}, {"Rtm", 90}, {"Ltr", -135}, {"Rtr", 135}};
    // Case i must match orderedNames[i], so the cases list the layouts in catalogue order.
    ASSERT_EQ(SpeakerLayout::allLayouts().size(), 10u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpeakerLayout::orderedNames[i], c.name);
        const auto found = SpeakerLayout::layout(c.name);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, c.constant);
        EXPECT_EQ(found->name, c.name);
        EXPECT_EQ(labels(found->speakers), c.order);
        for (const Speaker& s : found->speakers) {
            EXPECT_EQ(s.id, s.label);
            // The layer follows from the label alone. An "LFE" prefix means lfe. A three-letter
            // label with 't' second, such as Ltf or Rtm, means top. Anything else is bed.
            const bool lfe = s.label.rfind("LFE", 0) == 0;
            const bool top = s.label.size() == 3 && s.label[1] == 't';
            EXPECT_EQ(s.layer, lfe ? SpeakerLayer::lfe : top ? SpeakerLayer::top : SpeakerLayer::bed) << s.label;
            if (s.label == "Ls" || s.label == "Rs") {
                // Ls and Rs sit at ±110 in layouts without rear surrounds and at ±90 once Lrs and
                // Rrs exist.
                EXPECT_EQ(s.azimuth, s.label == "Ls" ? -c.surroundAzimuth : c.surroundAzimuth);
            } else {
                EXPECT_EQ(s.azimuth, fixedAzimuths.at(s.label)) << s.label;
            }
        }
    }
}

TEST(SpeakerLayout, LookupIsExact) {
    // Lookup neither trims spaces nor matches prefixes, and the empty name finds nothing.
    for (const char* name : {"7.1.4 ", "", " 2.0", "7.1.4.0", "FakeQuad"}) {
        EXPECT_FALSE(SpeakerLayout::layout(name).has_value()) << '"' << name << '"';
    }
    EXPECT_EQ(SpeakerLayout::defaultLayoutName, "7.1.4");
}

TEST(SpeakerLayout, LayerGroups) {
    const SpeakerLayout& stereo = SpeakerLayout::layout2_0();
    EXPECT_TRUE(stereo.lfeSpeakers().empty());
    EXPECT_TRUE(stereo.topSpeakers().empty());
    EXPECT_EQ(labels(stereo.bedSpeakers()), (Labels{"L", "R"}));

    // Each layer list keeps channel order. LFE1 and LFE2, at indices 3 and 4 of 9.2.6, appear only
    // in the lfe list.
    const SpeakerLayout& big = SpeakerLayout::layout9_2_6();
    EXPECT_EQ(labels(big.lfeSpeakers()), (Labels{"LFE1", "LFE2"}));
    EXPECT_EQ(labels(big.bedSpeakers()), (Labels{"L", "R", "C", "Ls", "Rs", "Lrs", "Rrs", "Lw", "Rw"}));
    EXPECT_EQ(labels(big.topSpeakers()), (Labels{"Ltf", "Rtf", "Ltm", "Rtm", "Ltr", "Rtr"}));
}

TEST(SpeakerLayout, ProgrammeIndexReadsLfe1AsLfe) {
    struct Case {
        const SpeakerLayout& layout;
        const char* programme;
        std::optional<int> expected;
    };
    // indexOfProgramme returns a channel index. "LFE" and "LFE1" both find the first LFE speaker.
    // "LFE2" needs a layout that has one, and matching is case-sensitive, so "l" finds nothing.
    // Rtr is index 9 in 5.1.4.
    const Case cases[] = {
        {SpeakerLayout::layout5_1(), "LFE", 3},     {SpeakerLayout::layout5_1(), "LFE1", 3},
        {SpeakerLayout::layout9_2_6(), "LFE", 3},   {SpeakerLayout::layout9_2_6(), "LFE1", 3},
        {SpeakerLayout::layout9_2_6(), "LFE2", 4},  {SpeakerLayout::layout5_1(), "LFE2", std::nullopt},
        {SpeakerLayout::layout7_1_4(), "Lw", std::nullopt}, {SpeakerLayout::layout5_1_4(), "Rtr", 9},
        {SpeakerLayout::layout7_1_4(), "l", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.layout.indexOfProgramme(c.programme), c.expected) << c.layout.name << " " << c.programme;
    }
}

TEST(SpeakerLayout, ChannelLayoutTagsAndBedOrder) {
    // Eight layouts have a tag and two do not. A name with a trailing space has no tag.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"2.0", 0x650002u},   {"4.0", 0x6C0004u},   {"5.1", 0x790006u},  {"7.1", 0x800008u},
        {"5.1.2", 0xC20008u}, {"5.1.4", 0xC3000Au}, {"7.1.4", 0xC0000Cu}, {"9.1.6", 0xC10010u},
        {"9.1.4", std::nullopt}, {"9.2.6", std::nullopt}, {"7.1.4 ", std::nullopt},
    };
    for (const auto& [name, tag] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(SpeakerLayout::audioChannelLayoutTag(name), tag);
        const auto order = SpeakerLayout::bedChannelOrder(name);
        // When a tag exists, the bed channel order equals the layout's own speaker order.
        // Otherwise it is empty.
        if (tag) {
            EXPECT_EQ(order, labels(SpeakerLayout::layout(name)->speakers));
        } else {
            EXPECT_TRUE(order.empty());
        }
    }
}

TEST(SpeakerLayout, TestOnlyLayoutsNeverShadowBuiltIns) {
    // impostor reuses a built-in name, but lookup still returns the built-in. Removing "2.0" from
    // the test-only table leaves the built-in in place.
    SpeakerLayout fake{"FakeQuad", SpeakerLayout::layout4_0().speakers};
    SpeakerLayout impostor{"2.0", SpeakerLayout::layout4_0().speakers};
    SpeakerLayout::setTestOnlyLayout(fake);
    SpeakerLayout::setTestOnlyLayout(impostor);
    EXPECT_EQ(SpeakerLayout::layout("FakeQuad"), fake);
    EXPECT_EQ(SpeakerLayout::layout("2.0"), SpeakerLayout::layout2_0());
    SpeakerLayout::removeTestOnlyLayout("FakeQuad");
    SpeakerLayout::removeTestOnlyLayout("2.0");
    EXPECT_FALSE(SpeakerLayout::layout("FakeQuad").has_value());
    EXPECT_EQ(SpeakerLayout::layout("2.0"), SpeakerLayout::layout2_0());
}

// Another thread looks layouts up while the self-check edits the test-only
// table; under the thread sanitizer this shows the table is guarded.
TEST(SpeakerLayout, TestOnlyTableCanChangeWhileAnotherThreadReads) {
    const SpeakerLayout fake{"FakeQuad", SpeakerLayout::layout4_0().speakers};
    std::atomic<bool> done{false};
    // The reader may find the fake present or absent at any moment, but any value it sees must
    // equal fake. The built-in lookup must keep working throughout.
    std::thread reader([&] {
        while (!done.load()) {
            const auto layout = SpeakerLayout::layout("FakeQuad");
            if (layout) {
                EXPECT_EQ(*layout, fake);
            }
            EXPECT_EQ(SpeakerLayout::layout("7.1.4")->speakers.size(), 12u);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        SpeakerLayout::setTestOnlyLayout(fake);
        SpeakerLayout::removeTestOnlyLayout("FakeQuad");
    }
    done = true;
    reader.join();
    // Each set is paired with a remove, so the table ends without the fake.
    EXPECT_FALSE(SpeakerLayout::layout("FakeQuad").has_value());
}

}  // namespace

namespace {

TEST(SpeakerLayer, RawValuesRoundTripAndNothingElseDecodes) {
    using platform::allCases;
    using platform::fromString;
    using platform::toString;
    // There are exactly three cases, in the order bed, top, lfe. Raw strings are lower case and
    // matched exactly, so capitalised, empty or padded text decodes to nothing.
    const auto cases = allCases<SpeakerLayer>();
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_EQ(cases[0], SpeakerLayer::bed);
    EXPECT_EQ(cases[2], SpeakerLayer::lfe);
    for (SpeakerLayer layer : cases) EXPECT_EQ(fromString<SpeakerLayer>(toString(layer)), layer);
    EXPECT_EQ(toString(SpeakerLayer::top), "top");
    for (const char* text : {"Bed", "", "LFE", "top "}) EXPECT_FALSE(fromString<SpeakerLayer>(text)) << text;
}

}  // namespace
