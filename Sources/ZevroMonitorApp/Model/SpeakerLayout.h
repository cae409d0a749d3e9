#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ZevroMonitorApp/Model/Speaker.h"

namespace zevro {

/// A named loudspeaker layout; the order of `speakers` is the channel order.
/// The ten built-in layouts are constant; a second table lets the self-check
/// register extra layouts for its own cases.
struct SpeakerLayout {
    std::string name;
    std::vector<Speaker> speakers;

    static constexpr std::string_view defaultLayoutName = "7.1.4";
    /// The built-in names in the order menus list them.
    static constexpr std::array<std::string_view, 10> orderedNames{
        "2.0", "4.0", "5.1", "7.1", "5.1.2", "5.1.4", "7.1.4", "9.1.4", "9.1.6", "9.2.6"};

    /// The layout whose name equals `name` exactly: built-in layouts first,
    /// then the test-only table; none for any other name.
    static std::optional<SpeakerLayout> layout(std::string_view name);

    static const std::unordered_map<std::string, SpeakerLayout>& allLayouts();

    /// The test-only table is read by `layout` from any thread and written by
    /// the self-check on the main thread, so both go through one lock.
    static void setTestOnlyLayout(SpeakerLayout layout);
    static void removeTestOnlyLayout(std::string_view name);

    static const SpeakerLayout& layout2_0();
    static const SpeakerLayout& layout4_0();
    static const SpeakerLayout& layout5_1();
    static const SpeakerLayout& layout7_1();
    static const SpeakerLayout& layout5_1_2();
    static const SpeakerLayout& layout5_1_4();
    static const SpeakerLayout& layout7_1_4();
    static const SpeakerLayout& layout9_1_4();
    static const SpeakerLayout& layout9_1_6();
    static const SpeakerLayout& layout9_2_6();

    std::vector<Speaker> lfeSpeakers() const;
    std::vector<Speaker> bedSpeakers() const;
    std::vector<Speaker> topSpeakers() const;

    /// Channel of the first speaker whose label matches the programme channel
    /// `name`, reading "LFE1" as "LFE" on both sides.
    std::optional<int> indexOfProgramme(std::string_view name) const;

    /// The platform channel-layout tag of a layout name, where there is one.
    static std::optional<std::uint32_t> audioChannelLayoutTag(std::string_view layoutName);
    /// Speaker labels in the channel order of that tag; empty without a tag.
    static std::vector<std::string> bedChannelOrder(std::string_view layoutName);

    bool operator==(const SpeakerLayout&) const = default;
};

}  // namespace zevro
