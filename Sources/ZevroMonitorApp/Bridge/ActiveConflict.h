#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zevro {

/// An output that cannot play some or all of its channels, and what took
/// them: "engine" for an interface that is not bound, "mix slots" for the
/// mix-slot quota, else the winning output's name.
struct ActiveConflict {
    std::string loserID;
    std::string loserName;
    std::string winnerName;
    std::vector<std::int64_t> channels;
    bool operator==(const ActiveConflict&) const = default;
};

}  // namespace zevro
