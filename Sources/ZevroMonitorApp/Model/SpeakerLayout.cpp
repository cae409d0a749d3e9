/*
 * Builds the ten built-in layouts once from fixed speaker specs and answers lookups by name, by
 * fixed accessor and by layer. A constant catalogue holds them both as an ordered array and as a
 * name map, and a separate locked table adds layouts for the self-check, consulted only after the
 * built-ins. Programme-channel lookup, platform tags and bed channel order all follow the layouts'
 * speaker order, which is their channel order.
 */
#include "ZevroMonitorApp/Model/SpeakerLayout.h"

#include <algorithm>
#include <initializer_list>
#include <mutex>

namespace zevro {
namespace {

struct SpeakerSpec {
    std::string_view label;
    SpeakerLayer layer;
    double azimuth;
};

// Negative azimuth is left, so each L-named spec mirrors its R partner; the LFEs sit on their own
// layer, so their azimuths never place them in a bed group.
constexpr SpeakerSpec L{"L", SpeakerLayer::bed, -30}, R{"R", SpeakerLayer::bed, 30}, C{"C", SpeakerLayer::bed, 0};
constexpr SpeakerSpec LFE{"LFE", SpeakerLayer::lfe, 0}, LFE1{"LFE1", SpeakerLayer::lfe, -30},
    LFE2{"LFE2", SpeakerLayer::lfe, 30};
// The surrounds sit further back on a five-speaker ring than beside rear surrounds.
constexpr SpeakerSpec Ls110{"Ls", SpeakerLayer::bed, -110}, Rs110{"Rs", SpeakerLayer::bed, 110};
constexpr SpeakerSpec Ls90{"Ls", SpeakerLayer::bed, -90}, Rs90{"Rs", SpeakerLayer::bed, 90};
constexpr SpeakerSpec Lrs{"Lrs", SpeakerLayer::bed, -150}, Rrs{"Rrs", SpeakerLayer::bed, 150};
constexpr SpeakerSpec Lw{"Lw", SpeakerLayer::bed, -60}, Rw{"Rw", SpeakerLayer::bed, 60};
constexpr SpeakerSpec Ltf{"Ltf", SpeakerLayer::top, -45}, Rtf{"Rtf", SpeakerLayer::top, 45};
constexpr SpeakerSpec Ltm{"Ltm", SpeakerLayer::top, -90}, Rtm{"Rtm", SpeakerLayer::top, 90};
constexpr SpeakerSpec Ltr{"Ltr", SpeakerLayer::top, -135}, Rtr{"Rtr", SpeakerLayer::top, 135};

// Each speaker gets its label as both id and label, and its position in `specs` becomes its
// channel.
SpeakerLayout make(std::string_view name, std::initializer_list<SpeakerSpec> specs) {
    SpeakerLayout layout{std::string(name), {}};
    for (const SpeakerSpec& spec : specs) {
        layout.speakers.push_back({std::string(spec.label), std::string(spec.label), spec.layer, spec.azimuth});
    }
    return layout;
}

struct Catalogue {
    // The order of this array must match `orderedNames` and the indices used by the layoutX_Y
    // accessors below; moving an entry changes what those accessors return.
    std::array<SpeakerLayout, 10> ordered{
        make("2.0", {L, R}),
        make("4.0", {L, R, Ls110, Rs110}),
        make("5.1", {L, R, C, LFE, Ls110, Rs110}),
        make("7.1", {L, R, C, LFE, Ls90, Rs90, Lrs, Rrs}),
        make("5.1.2", {L, R, C, LFE, Ls110, Rs110, Ltm, Rtm}),
        make("5.1.4", {L, R, C, LFE, Ls110, Rs110, Ltf, Rtf, Ltr, Rtr}),
        make("7.1.4", {L, R, C, LFE, Ls90, Rs90, Lrs, Rrs, Ltf, Rtf, Ltr, Rtr}),
        make("9.1.4", {L, R, C, LFE, Ls90, Rs90, Lrs, Rrs, Lw, Rw, Ltf, Rtf, Ltr, Rtr}),
        make("9.1.6", {L, R, C, LFE, Ls90, Rs90, Lrs, Rrs, Lw, Rw, Ltf, Rtf, Ltm, Rtm, Ltr, Rtr}),
        make("9.2.6", {L, R, C, LFE1, LFE2, Ls90, Rs90, Lrs, Rrs, Lw, Rw, Ltf, Rtf, Ltm, Rtm, Ltr, Rtr}),
    };
    std::unordered_map<std::string, SpeakerLayout> byName;

    Catalogue() {
        // byName holds copies of the ordered layouts; the names are all distinct, so emplace drops
        // none.
        for (const SpeakerLayout& layout : ordered) byName.emplace(layout.name, layout);
    }
};

const Catalogue& catalogue() {
    // A function-local static is built once on first use, with thread-safe initialisation
    // guaranteed by C++, and is never written afterwards.
    static const Catalogue instance;
    return instance;
}

struct TestOnlyTable {
    std::mutex mutex;
    std::unordered_map<std::string, SpeakerLayout> layouts;
};

TestOnlyTable& testOnlyTable() {
    static TestOnlyTable table;
    return table;
}

std::vector<Speaker> speakersOn(const std::vector<Speaker>& speakers, SpeakerLayer layer) {
    std::vector<Speaker> result;
    std::copy_if(speakers.begin(), speakers.end(), std::back_inserter(result),
                 [layer](const Speaker& s) { return s.layer == layer; });
    return result;
}

// Only LFE1 is folded onto LFE; LFE2 keeps its own name.
std::string_view programmeName(std::string_view label) { return label == "LFE1" ? std::string_view("LFE") : label; }

struct TagEntry {
    std::string_view layoutName;
    std::uint32_t tag;
};

// Tags of the platform's channel-layout table; each layout's bed order
// equals its speaker order.
constexpr std::array<TagEntry, 8> channelLayoutTags{{
    {"2.0", 0x650002},
    {"4.0", 0x6C0004},
    {"5.1", 0x790006},
    {"7.1", 0x800008},
    {"5.1.2", 0xC20008},
    {"5.1.4", 0xC3000A},
    {"7.1.4", 0xC0000C},
    {"9.1.6", 0xC10010},
}};

}  // namespace

const std::unordered_map<std::string, SpeakerLayout>& SpeakerLayout::allLayouts() { return catalogue().byName; }

std::optional<SpeakerLayout> SpeakerLayout::layout(std::string_view name) {
    const auto& builtIn = allLayouts();
    // Built-in names win, so a test-only layout registered as "5.1" is never returned; the
    // catalogue is never written, so this lookup takes no lock.
    if (auto it = builtIn.find(std::string(name)); it != builtIn.end()) return it->second;
    TestOnlyTable& table = testOnlyTable();
    std::lock_guard guard(table.mutex);
    if (auto it = table.layouts.find(std::string(name)); it != table.layouts.end()) return it->second;
    return std::nullopt;
}

void SpeakerLayout::setTestOnlyLayout(SpeakerLayout layout) {
    TestOnlyTable& table = testOnlyTable();
    std::lock_guard guard(table.mutex);
    // The name is copied first because `layout` is moved into the table in the same call, and
    // reading it there could see a moved-from string.
    std::string name = layout.name;
    table.layouts.insert_or_assign(std::move(name), std::move(layout));
}

void SpeakerLayout::removeTestOnlyLayout(std::string_view name) {
    TestOnlyTable& table = testOnlyTable();
    std::lock_guard guard(table.mutex);
    table.layouts.erase(std::string(name));
}

const SpeakerLayout& SpeakerLayout::layout2_0() { return catalogue().ordered[0]; }
const SpeakerLayout& SpeakerLayout::layout4_0() { return catalogue().ordered[1]; }
const SpeakerLayout& SpeakerLayout::layout5_1() { return catalogue().ordered[2]; }
const SpeakerLayout& SpeakerLayout::layout7_1() { return catalogue().ordered[3]; }
const SpeakerLayout& SpeakerLayout::layout5_1_2() { return catalogue().ordered[4]; }
const SpeakerLayout& SpeakerLayout::layout5_1_4() { return catalogue().ordered[5]; }
const SpeakerLayout& SpeakerLayout::layout7_1_4() { return catalogue().ordered[6]; }
const SpeakerLayout& SpeakerLayout::layout9_1_4() { return catalogue().ordered[7]; }
const SpeakerLayout& SpeakerLayout::layout9_1_6() { return catalogue().ordered[8]; }
const SpeakerLayout& SpeakerLayout::layout9_2_6() { return catalogue().ordered[9]; }

// Each returns copies, in channel order, of the speakers on one layer, or an empty vector when the
// layout has none.
std::vector<Speaker> SpeakerLayout::lfeSpeakers() const { return speakersOn(speakers, SpeakerLayer::lfe); }
std::vector<Speaker> SpeakerLayout::bedSpeakers() const { return speakersOn(speakers, SpeakerLayer::bed); }
std::vector<Speaker> SpeakerLayout::topSpeakers() const { return speakersOn(speakers, SpeakerLayer::top); }

std::optional<int> SpeakerLayout::indexOfProgramme(std::string_view name) const {
    // Example: in 9.2.6 both "LFE" and "LFE1" find LFE1 at channel 3, while "LFE2" matches only
    // LFE2 at 4; in 5.1, "LFE1" finds LFE at 3.
    const std::string_view wanted = programmeName(name);
    for (std::size_t i = 0; i < speakers.size(); ++i) {
        if (programmeName(speakers[i].label) == wanted) return static_cast<int>(i);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> SpeakerLayout::audioChannelLayoutTag(std::string_view layoutName) {
    for (const TagEntry& entry : channelLayoutTags) {
        // A linear scan over eight entries; 9.1.4 and 9.2.6 have none and yield no tag.
        if (entry.layoutName == layoutName) return entry.tag;
    }
    return std::nullopt;
}

std::vector<std::string> SpeakerLayout::bedChannelOrder(std::string_view layoutName) {
    std::vector<std::string> order;
    // The tag check comes first, so `at` is only reached for names the catalogue holds; test-only
    // layouts are never consulted here.
    if (!audioChannelLayoutTag(layoutName)) return order;
    const auto& builtIn = allLayouts();
    for (const Speaker& speaker : builtIn.at(std::string(layoutName)).speakers) order.push_back(speaker.label);
    return order;
}

}  // namespace zevro
