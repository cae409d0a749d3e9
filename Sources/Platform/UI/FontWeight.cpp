/*
 * Maps each FontWeight to a name and a CSS-style number through one constant table searched in
 * order. Converting a weight falls back to "regular" and 400 for a value that has no entry.
 * Parsing a name returns nothing when no entry matches.
 */
#include "Platform/UI/FontWeight.h"

#include <array>
#include <utility>

namespace zevro::platform::ui {

namespace {

struct WeightEntry {
    FontWeight weight;
    std::string_view name;
    int numeric;
};

constexpr std::array<WeightEntry, 9> kWeights{{
    {FontWeight::ultraLight, "ultraLight", 200},
    {FontWeight::thin, "thin", 100},
    {FontWeight::light, "light", 300},
    {FontWeight::regular, "regular", 400},
    {FontWeight::medium, "medium", 500},
    {FontWeight::semibold, "semibold", 600},
    {FontWeight::bold, "bold", 700},
    {FontWeight::heavy, "heavy", 800},
    {FontWeight::black, "black", 900},
}};

}  // namespace

std::string_view toString(FontWeight weight) {
    for (const auto& e : kWeights)
        if (e.weight == weight) return e.name;
    return "regular";
}

// The match is exact and case-sensitive, so "Bold" gives nullopt while "bold" gives
// FontWeight::bold.
std::optional<FontWeight> fontWeightFromString(std::string_view text) {
    for (const auto& e : kWeights)
        if (e.name == text) return e.weight;
    return std::nullopt;
}

int numericWeight(FontWeight weight) {
    for (const auto& e : kWeights)
        if (e.weight == weight) return e.numeric;
    return 400;
}

}  // namespace zevro::platform::ui
