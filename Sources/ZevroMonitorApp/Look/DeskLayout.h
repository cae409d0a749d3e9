#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/UI/Rect.h"
#include "Platform/UI/Size.h"

namespace zevro {

/// One element of the desk face: a key, the knob and its LED ring, a glass
/// window, a panel section or an engraved label. Points, origin at the top
/// left of the desk face, y down.
struct DeskElement {
    std::string id;
    std::string kind;
    platform::ui::Rect rect;
    double radius = 0;
    std::string role;
    std::string label;
    /// Lamp colour of a lit key: "warm", "cyan", "amber" or "red".
    std::string lit;
    std::string group;
    /// Text size of the label in points.
    std::optional<double> size;
    /// "brand" on an engraved label selects the desk display face.
    std::optional<std::string> style;
    std::optional<double> dish;
    std::optional<double> well;
    std::optional<std::int64_t> frames;
    std::optional<std::int64_t> count;
    std::optional<double> sweep;

    /// None unless "id" and "kind" are strings and "rect" holds exactly four
    /// numbers; any other key of the wrong type takes its default.
    static std::optional<DeskElement> fromObject(const nlohmann::json& object);
};

/// The desk layout file "desk-v3.json": the desk face's name, size and
/// elements in file order. A plain value; nothing is cached.
struct DeskLayout {
    std::string name;
    std::optional<std::string> approved;
    platform::ui::Size sizePt;
    std::vector<DeskElement> elements;

    static constexpr std::string_view relativePath = "DeskLayout/desk-v3.json";

    /// The shipped file in the resource folder, else (developer modes only)
    /// "Resources/DeskLayout/desk-v3.json" under the working directory or one
    /// of its five nearest ancestors, nearest first.
    static std::optional<std::filesystem::path> locateLayoutFile();
    /// Locates, reads and parses the file; none on any failure, logging nothing.
    static std::optional<DeskLayout> load();
    static std::optional<DeskLayout> parse(std::string_view data);
    static std::optional<DeskLayout> fromDocument(const nlohmann::json& document);

    /// First element in file order with that id / kind and role / role.
    const DeskElement* element(std::string_view id) const;
    const DeskElement* element(std::string_view kind, std::string_view role) const;
    const DeskElement* elementWithRole(std::string_view role) const;
    /// Every element of a kind, in file order.
    std::vector<const DeskElement*> elementsOfKind(std::string_view kind) const;
};

/// The strip index of an indexed role ("mon.settings.0" → 0): the decimal
/// number after the last "."; none when that is not a number.
std::optional<int> deskRoleIndex(std::string_view role);

}  // namespace zevro
