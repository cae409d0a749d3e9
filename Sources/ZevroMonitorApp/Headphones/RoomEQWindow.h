#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "ZevroCore/DSP/RoomEQBand.h"

namespace zevro {

/// The headphone EQ window. So far it holds the reader of AutoEq
/// "ParametricEQ.txt" exports that its import uses.
class RoomEQWindow {
public:
    struct ParsedAutoEq {
        /// The last valid preamp line's value.
        std::optional<float> preampDB;
        /// One band per valid filter line, in line order; not limited in length.
        std::vector<RoomEQBand> bands;
        /// Lines that did not parse: every line but blank ones, "#" comments
        /// and valid preamp and filter lines.
        int invalidLines = 0;

        bool operator==(const ParsedAutoEq&) const = default;
    };

    /// Never fails: problems show only in `invalidLines`.
    static ParsedAutoEq parseAutoEq(std::string_view text);

private:
    static std::optional<RoomEQBand> matchFilter(std::string_view trimmedLine);
};

}  // namespace zevro
