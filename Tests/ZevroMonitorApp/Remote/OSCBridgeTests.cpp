/*
 * Pins down OSCBridge's address tables and the small parsers over them. The ordered state list has
 * derived subsets, and the control list must not overlap it. Separate functions turn one address
 * into a monitor slot, a speaker group control, a bass-management sub parameter or a macro
 * reference. Each parser returns an empty optional for any address that does not match its exact
 * pattern. The last test covers how a version string is composed from an info dictionary.
 */
#include "ZevroMonitorApp/Remote/OSCBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace zevro {
namespace {

// std::count yields a signed difference type; the cast lets the result compare with unsigned
// literals in EXPECT_EQ.
std::size_t countOf(const std::vector<std::string>& list, const std::string& address) {
    return static_cast<std::size_t>(std::count(list.begin(), list.end(), address));
}

TEST(OSCAddressSpace, StateAddressesAreDistinctAndOrdered) {
    const auto& all = OSCBridge::allEndpoints();
    // This is an ASSERT rather than an EXPECT because the indexed checks below would read out of
    // range if the size were wrong.
    ASSERT_EQ(all.size(), 624u);
    // A set drops duplicates, so an equal size proves that all 624 addresses are distinct.
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 624u);
    EXPECT_EQ(all.front(), "/FENTO/LFEChannel");
    EXPECT_EQ(all.back(), "/FENTO/inputN_CueDOn");
    EXPECT_EQ(all[512], "/FENTO/monitorA_Active");
    EXPECT_EQ(all[529], "/FENTO/input/count");
    EXPECT_EQ(all[530], "/FENTO/output/count");
    EXPECT_EQ(countOf(all, "/FENTO/inputI_CueBOn"), 1u);
    // Lock addresses stop at monitor N, while the Active addresses run to monitor Q, giving 17
    // slots.
    EXPECT_EQ(countOf(all, "/FENTO/monitorO_Lock"), 0u);
    EXPECT_EQ(countOf(all, "/FENTO/monitorN_Lock"), 1u);
    EXPECT_EQ(OSCBridge::monitorActiveEndpoints().size(), 17u);
    EXPECT_EQ(OSCBridge::ioColorEndpoints().size(), 31u);
    EXPECT_EQ(OSCBridge::consumerObservableEndpoints().size(), 62u);
    // rfind starting at position 0 can only match at the very start, so it returns 0 exactly when
    // the address has the prefix.
    for (const auto& address : all) EXPECT_EQ(address.rfind("/FENTO/", 0), 0u) << address;
}

TEST(OSCAddressSpace, ControlAddressesAreDistinctAndNeverState) {
    const auto& controls = OSCBridge::controlEndpoints();
    ASSERT_EQ(controls.size(), 210u);
    EXPECT_EQ(std::set<std::string>(controls.begin(), controls.end()).size(), 210u);
    const auto& all = OSCBridge::allEndpoints();
    const std::set<std::string> state(all.begin(), all.end());
    // Each control address is looked up in the state set; zero for every one means no address is
    // both state and control.
    for (const auto& address : controls) EXPECT_EQ(state.count(address), 0u) << address;
    EXPECT_EQ(controls.front(), "/FENTO/linkMacro1");
    EXPECT_EQ(controls[16], "/FENTO/main_volumePlus");
    EXPECT_EQ(controls[19], "/FENTO/inputA_VolumePlus");
    EXPECT_EQ(controls.back(), "/FENTO/monitorQ_LufsReset");
    EXPECT_EQ(OSCBridge::appCommands().size(), 9u);
    EXPECT_EQ(OSCBridge::appCommands().count("/FENTO/room/setzero"), 1u);
}

TEST(OSCAddressSpace, MonitorActiveSlot) {
    // Slots map A to 0 through Q to 16. R, two letters, a trailing suffix, lowercase, a missing
    // letter and a different prefix all yield no slot.
    const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases{
        {"/FENTO/monitorA_Active", 0},          {"/FENTO/monitorQ_Active", 16},
        {"/FENTO/monitorR_Active", std::nullopt}, {"/FENTO/monitorAB_Active", std::nullopt},
        {"/FENTO/monitorA_Activex", std::nullopt}, {"/FENTO/monitora_Active", std::nullopt},
        {"/FENTO/monitor_Active", std::nullopt},  {"/FENTO/inputA_Active", std::nullopt},
    };
    for (const auto& [address, slot] : cases) EXPECT_EQ(OSCBridge::monitorActiveSlot(address), slot) << address;
}

TEST(OSCAddressSpace, GroupControl) {
    using G = SpeakerGroup;
    using M = SoloSelection::Mode;
    using R = std::optional<OSCBridge::GroupControl>;
    // Surround expands to two groups, side and rear. One Mute suffix switches the mode from solo
    // to mute, a doubled suffix is refused, and the address must carry the full prefix.
    const std::vector<std::pair<std::string, R>> cases{
        {"/FENTO/frontChannels", OSCBridge::GroupControl{{G::front}, M::solo}},
        {"/FENTO/surroundChannelsMute", OSCBridge::GroupControl{{G::side, G::rear}, M::mute}},
        {"/FENTO/LFEChannel", OSCBridge::GroupControl{{G::lfe}, M::solo}},
        {"/FENTO/topChannelsMute", OSCBridge::GroupControl{{G::top}, M::mute}},
        {"/FENTO/frontChannelsMuteMute", std::nullopt},
        {"/FENTO/backChannels", std::nullopt},
        {"frontChannels", std::nullopt},
    };
    for (const auto& [address, expected] : cases) EXPECT_EQ(OSCBridge::groupControl(address), expected) << address;
}

TEST(OSCAddressSpace, SubParameter) {
    using R = std::optional<OSCBridge::SubParameter>;
    // The trailing letters A to D become indices 0 to 3. E, two letters, no letter and an unknown
    // parameter name such as Solo yield nothing.
    const std::vector<std::pair<std::string, R>> cases{
        {"/FENTO/bassMgmtVolumeA", OSCBridge::SubParameter{"Volume", 0}},
        {"/FENTO/bassMgmtMsDelayD", OSCBridge::SubParameter{"MsDelay", 3}},
        {"/FENTO/bassMgmtDelayB", OSCBridge::SubParameter{"Delay", 1}},
        {"/FENTO/bassMgmtPhaseC", OSCBridge::SubParameter{"Phase", 2}},
        {"/FENTO/bassMgmtPhaseE", std::nullopt},
        {"/FENTO/bassMgmtVolumeAB", std::nullopt},
        {"/FENTO/bassMgmtVolume", std::nullopt},
        {"/FENTO/bassMgmtSoloA", std::nullopt},
    };
    for (const auto& [address, expected] : cases) EXPECT_EQ(OSCBridge::subParameter(address), expected) << address;
}

TEST(OSCAddressSpace, MacroEndpoint) {
    using R = std::optional<OSCBridge::MacroEndpoint>;
    // Macros are numbered 1 to 16 and returned zero-based, so linkMacro16 gives 15. An empty field
    // after a trailing underscore counts the same as no field. The numbers 0 and 17, leading
    // zeros, a sign, a second suffix and an unknown field are refused.
    const std::vector<std::pair<std::string, R>> cases{
        {"/FENTO/linkMacro1", OSCBridge::MacroEndpoint{0, ""}},
        {"/FENTO/linkMacro16_Name", OSCBridge::MacroEndpoint{15, "Name"}},
        {"/FENTO/linkMacro3_Color", OSCBridge::MacroEndpoint{2, "Color"}},
        {"/FENTO/linkMacro3_", OSCBridge::MacroEndpoint{2, ""}},
        {"/FENTO/linkMacro17_Name", std::nullopt},
        {"/FENTO/linkMacro0", std::nullopt},
        {"/FENTO/linkMacro03", std::nullopt},
        {"/FENTO/linkMacro+3", std::nullopt},
        {"/FENTO/linkMacro3_Name_x", std::nullopt},
        {"/FENTO/linkMacro3_Size", std::nullopt},
        {"/FENTO/linkMacro", std::nullopt},
    };
    for (const auto& [address, expected] : cases) EXPECT_EQ(OSCBridge::macroEndpoint(address), expected) << address;
}

TEST(OSCAddressSpace, AppVersionString) {
    using D = OSCBridge::InfoDictionary;
    // The short version is trimmed, and a blank or missing one gives dev. The build number is
    // appended in parentheses only when it is present and differs, so 2.4.1 with 311 gives "2.4.1
    // (311)", while " 1.0\n" with 1.0 gives 1.0.
    const std::vector<std::pair<std::optional<D>, std::string>> cases{
        {std::nullopt, "dev"},
        {D{{"CFBundleVersion", "311"}}, "dev"},
        {D{{"CFBundleShortVersionString", "  "}, {"CFBundleVersion", "311"}}, "dev"},
        {D{{"CFBundleShortVersionString", "2.4.1"}, {"CFBundleVersion", "311"}}, "2.4.1 (311)"},
        {D{{"CFBundleShortVersionString", " 1.0\n"}, {"CFBundleVersion", "1.0"}}, "1.0"},
        {D{{"CFBundleShortVersionString", "1.0"}}, "1.0"},
    };
    for (const auto& [info, expected] : cases) {
        // Passing nullptr takes the no-dictionary path, which must give dev.
        EXPECT_EQ(OSCBridge::appVersionString(info ? &*info : nullptr), expected);
    }
    // For the running program only a non-empty result is required.
    EXPECT_FALSE(OSCBridge::fentoAppVersion().empty());
}

}  // namespace
}  // namespace zevro
