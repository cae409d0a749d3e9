/*
 * Gives each role its title and badge from one table indexed by enum position. Also tells whether
 * a role is a cue and which of the four cue slots it takes.
 */
#include "ZevroMonitorApp/Model/MonitorRole.h"

#include <array>

namespace zevro {
namespace {

struct RoleTexts {
    std::string_view title;
    std::string_view badge;
};

// Rows follow the enum order, main and then cueA to cueD. The main row's empty badge is what
// badgeTitle returns for main.
constexpr std::array<RoleTexts, 5> texts{{
    {"Main", ""},
    {"Cue A", "CUE A"},
    {"Cue B", "CUE B"},
    {"Cue C", "CUE C"},
    {"Cue D", "CUE D"},
}};

}  // namespace

std::string_view title(MonitorRole role) { return texts[static_cast<std::size_t>(role)].title; }
std::string_view badgeTitle(MonitorRole role) { return texts[static_cast<std::size_t>(role)].badge; }
bool isCue(MonitorRole role) { return role != MonitorRole::main; }

std::optional<int> cueIndex(MonitorRole role) {
    if (!isCue(role)) return std::nullopt;
    // Relies on cueA to cueD being consecutive enumerators: cueC gives 2.
    return static_cast<int>(role) - static_cast<int>(MonitorRole::cueA);
}

}  // namespace zevro
