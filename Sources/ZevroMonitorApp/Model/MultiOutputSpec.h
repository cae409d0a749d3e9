#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zevro {

/// A multi-output device joining several physical output devices; the first
/// is the main device and clock source.
struct MultiOutputSpec {
    std::vector<std::string> deviceUIDs;
    std::string name;
    /// Output channels of each device, in the order of `deviceUIDs`.
    std::vector<std::int64_t> deviceChannels;
    /// Derived from the outputs' devices and replaceable; false when the user chose it.
    bool isDerived = false;

    bool operator==(const MultiOutputSpec&) const = default;
};

/// All keys written; "deviceUIDs" and "name" required on reading.
void to_json(nlohmann::json& j, const MultiOutputSpec& spec);
void from_json(const nlohmann::json& j, MultiOutputSpec& spec);

}  // namespace zevro
