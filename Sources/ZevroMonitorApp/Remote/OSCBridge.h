#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZevroMonitorApp/Model/SoloSelection.h"
#include "ZevroMonitorApp/Model/SpeakerGroup.h"

namespace zevro::OSCBridge {

/// Every address a remote controller reads or writes starts with this.
inline constexpr std::string_view prefix = "/FENTO/";

/// The 624 state addresses, in the order of every full dump and diff.
const std::vector<std::string>& allEndpoints();
const std::vector<std::string>& monitorActiveEndpoints();
const std::vector<std::string>& ioColorEndpoints();
const std::vector<std::string>& consumerObservableEndpoints();
/// The 210 write-only button and command addresses.
const std::vector<std::string>& controlEndpoints();
/// The nine application-command addresses.
const std::set<std::string, std::less<>>& appCommands();

/// "/FENTO/monitor" + one letter A..Q + "_Active" gives the output slot 0..16.
std::optional<std::size_t> monitorActiveSlot(std::string_view address);

struct GroupControl {
    std::vector<SpeakerGroup> groups;
    SoloSelection::Mode mode;
    bool operator==(const GroupControl&) const = default;
};
std::optional<GroupControl> groupControl(std::string_view address);

struct SubParameter {
    std::string name;  // "Volume", "MsDelay", "Delay" or "Phase"
    std::size_t index;  // subwoofer A..D as 0..3
    bool operator==(const SubParameter&) const = default;
};
std::optional<SubParameter> subParameter(std::string_view address);

struct MacroEndpoint {
    std::size_t slot;    // 0..15
    std::string suffix;  // "", "Name" or "Color"
    bool operator==(const MacroEndpoint&) const = default;
};
std::optional<MacroEndpoint> macroEndpoint(std::string_view address);

/// Text entries of an application information dictionary; a key whose value
/// is not text is simply absent.
using InfoDictionary = std::map<std::string, std::string, std::less<>>;
std::string appVersionString(const InfoDictionary* info);
/// The running application's version text, computed once.
const std::string& fentoAppVersion();

}  // namespace zevro::OSCBridge
