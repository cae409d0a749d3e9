#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>

#include "Platform/AudioUnits/PropertyList.h"

namespace zevro::platform {

/// Thrown by `BinaryPropertyList::read` with the reason the data was refused.
class BinaryPropertyListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The "bplist00" form of a property list, read and written with every
/// length explicit, so what is written reads back byte for byte: strings
/// keep embedded NULs, and bytes that are not UTF-8 are kept as 8-bit
/// strings. The reader bounds everything by the data: offsets and lengths
/// are checked, nesting is limited to 512 levels, and shared objects cannot
/// expand the result beyond a few times the data's size.
class BinaryPropertyList {
public:
    static Bytes write(const PropertyListValue& value);
    /// Throws BinaryPropertyListError for malformed data and for values
    /// outside the tree (dates, UIDs, null, sets).
    static PropertyListValue read(std::span<const std::uint8_t> data);
};

}  // namespace zevro::platform
