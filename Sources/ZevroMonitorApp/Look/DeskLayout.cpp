/*
 * Turns the desk layout JSON into a DeskLayout value and answers lookups on it. load finds the
 * file through LookResources, reads it with LookJson and passes the document to fromDocument;
 * parse does the same from text already in memory. fromDocument checks the top level, then builds
 * each element with DeskElement::fromObject and drops any element that fromObject rejects. The
 * lookups scan the elements vector in file order and return pointers into it, which stay valid
 * only while that vector is neither changed nor destroyed.
 */
#include "ZevroMonitorApp/Look/DeskLayout.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "ZevroMonitorApp/Look/LookJson.h"
#include "ZevroMonitorApp/Look/LookResources.h"

namespace zevro {

using nlohmann::json;


// Only id, kind and rect decide whether the element exists. Every other key falls back to an empty
// string, a zero radius or an empty optional, so a wrongly typed optional key is ignored rather
// than rejecting the element.
std::optional<DeskElement> DeskElement::fromObject(const json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto id = LookJson::string(object, "id");
    const auto kind = LookJson::string(object, "kind");
    // numbers fails unless rect is an array of exactly four numbers, which are passed to Rect in
    // file order.
    const auto rect = LookJson::numbers(LookJson::member(object, "rect"), 4);
    if (!id || !kind || !rect) return std::nullopt;
    DeskElement e;
    e.id = *id;
    e.kind = *kind;
    e.rect = platform::ui::Rect((*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]);
    e.radius = LookJson::number(object, "radius").value_or(0);
    e.role = LookJson::string(object, "role").value_or("");
    e.label = LookJson::string(object, "label").value_or("");
    e.lit = LookJson::string(object, "lit").value_or("");
    e.group = LookJson::string(object, "group").value_or("");
    e.size = LookJson::number(object, "size");
    e.style = LookJson::string(object, "style");
    e.dish = LookJson::number(object, "dish");
    e.well = LookJson::number(object, "well");
    // frames and count are read through integer, so 3.0 is kept as 3 but 3.5 leaves them empty.
    e.frames = LookJson::integer(object, "frames");
    e.count = LookJson::integer(object, "count");
    e.sweep = LookJson::number(object, "sweep");
    return e;
}

std::optional<std::filesystem::path> DeskLayout::locateLayoutFile() {
    // Resolves the relative path through LookResources::find with a limit of 5.
    return LookResources::find(std::filesystem::path(relativePath), 5);
}

std::optional<DeskLayout> DeskLayout::load() {
    const auto file = locateLayoutFile();
    if (!file) return std::nullopt;
    const auto document = LookJson::readFile(*file);
    return document ? fromDocument(*document) : std::nullopt;
}

std::optional<DeskLayout> DeskLayout::parse(std::string_view data) {
    const auto document = LookJson::parse(data);
    return document ? fromDocument(*document) : std::nullopt;
}

// The whole document is rejected when name is not a string, when sizePt is not exactly two
// numbers, or when elements is not an array.
std::optional<DeskLayout> DeskLayout::fromDocument(const json& root) {
    if (!root.is_object()) return std::nullopt;
    const auto name = LookJson::string(root, "name");
    const auto size = LookJson::numbers(LookJson::member(root, "sizePt"), 2);
    const json* elements = LookJson::member(root, "elements");
    if (!name || !size || !elements || !elements->is_array()) return std::nullopt;
    // A non-object entry fails the whole layout, but an object missing a required key is only
    // skipped below. Example: [1, {valid}] gives none, while [{}, {valid}] gives a layout with one
    // element.
    for (const json& element : *elements)
        if (!element.is_object()) return std::nullopt;
    DeskLayout layout;
    layout.name = *name;
    // approved is optional, and any non-string value leaves it empty.
    layout.approved = LookJson::string(root, "approved");
    layout.sizePt = {(*size)[0], (*size)[1]};
    for (const json& element : *elements)
        if (auto e = DeskElement::fromObject(element)) layout.elements.push_back(std::move(*e));
    return layout;
}

const DeskElement* DeskLayout::element(std::string_view id) const {
    for (const auto& e : elements)
        if (e.id == id) return &e;
    return nullptr;
}

// role is the empty string on elements without one, so passing an empty role finds the first
// element of that kind that has no role.
const DeskElement* DeskLayout::element(std::string_view kind, std::string_view role) const {
    for (const auto& e : elements)
        if (e.kind == kind && e.role == role) return &e;
    return nullptr;
}

const DeskElement* DeskLayout::elementWithRole(std::string_view role) const {
    for (const auto& e : elements)
        if (e.role == role) return &e;
    return nullptr;
}

std::vector<const DeskElement*> DeskLayout::elementsOfKind(std::string_view kind) const {
    std::vector<const DeskElement*> found;
    for (const auto& e : elements)
        if (e.kind == kind) found.push_back(&e);
    return found;
}

// Example: "mon.settings.12" yields 12. "mon.settings." fails the length test, "a.3x" fails
// because parsing stops before the x, "a.-1" parses as -1 and is then rejected, and a role with no
// dot or a value past int's range gives none.
std::optional<int> deskRoleIndex(std::string_view role) {
    const auto dot = role.rfind('.');
    if (dot == std::string_view::npos || dot + 1 >= role.size()) return std::nullopt;
    const std::string_view digits = role.substr(dot + 1);
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace zevro
