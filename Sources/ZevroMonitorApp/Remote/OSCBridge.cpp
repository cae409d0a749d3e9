/*
 * Defines the "/FENTO/" address space through which remote controllers read and write the monitor
 * application's state, and parses incoming addresses back into targets. The state list is
 * assembled once: a fixed table of 512 addresses comes first, followed by generated per-letter
 * families, and that order is the order of every dump and diff. Control buttons and application
 * commands are kept in separate lists. Each list lives in a function-local static, so it is built
 * on first call and then returned by reference. The parsers take one address and return the output
 * slot, speaker groups, subwoofer parameter or macro it names, or nothing when it does not match
 * exactly.
 */
#include "ZevroMonitorApp/Remote/OSCBridge.h"

#include <array>

#include "Platform/Text/UnicodeText.h"
#include "ZevroMonitorApp/Shell/AppVersion.h"

namespace zevro::OSCBridge {

namespace {

// Fourteen input letters and seventeen output letters. Each generated family gets one address per
// letter in this order, so editing a string changes both the count and the position of every later
// address.
constexpr std::string_view inputLetters = "ABCDEFGHIJKLMN";
constexpr std::string_view monitorLetters = "ABCDEFGHIJKLMNOPQ";
// Only the extra cue buses; the first cue has no letter in address names, as in "inputA_CueOn".
constexpr std::string_view cueLetters = "BCD";

// Builds a fresh std::string on every call, so it serves one-time list building; the parsers below
// keep their prefixes in statics instead of calling this for each address.
std::string full(std::string_view rest) { return std::string{prefix} + std::string{rest}; }

// Not regular: some sources and outputs lack entries their neighbours have,
// and remote controllers rely on this exact order.
constexpr std::array<std::string_view, 512> fixedStateAddresses{
    // Speaker groups, subwoofers
    "LFEChannel", "bassManagementOnOff0", "bassManagementOnOff1", "bassManagementOnOff10",
    "bassManagementOnOff11", "bassManagementOnOff12", "bassManagementOnOff13",
    "bassManagementOnOff14", "bassManagementOnOff15", "bassManagementOnOff16",
    "bassManagementOnOff2", "bassManagementOnOff3", "bassManagementOnOff4", "bassManagementOnOff5",
    "bassManagementOnOff6", "bassManagementOnOff7", "bassManagementOnOff8", "bassManagementOnOff9",
    "bassMgmtMuteA", "bassMgmtMuteB", "bassMgmtMuteC", "bassMgmtMuteD", "bassMgmtSoloA",
    "bassMgmtSoloB", "bassMgmtSoloC", "bassMgmtSoloD", "bassMgmtVolumeA", "bassMgmtVolumeB",
    "bassMgmtVolumeC", "bassMgmtVolumeD", "bassMgmtMsDelayA", "bassMgmtMsDelayB",
    "bassMgmtMsDelayC", "bassMgmtMsDelayD", "bassMgmtDelayA", "bassMgmtDelayB", "bassMgmtDelayC",
    "bassMgmtDelayD", "bassMgmtPhaseA", "bassMgmtPhaseB", "bassMgmtPhaseC", "bassMgmtPhaseD",
    "clearAllSolosAndMutes", "cueBFlipLR", "cueBLeftPhase", "cueBMid", "cueBMono", "cueBRightPhase",
    "cueBSides", "cueCFlipLR", "cueCLeftPhase", "cueCMid", "cueCMono", "cueCRightPhase",
    "cueCSides", "cueDFlipLR", "cueDLeftPhase", "cueDMid", "cueDMono", "cueDRightPhase",
    "cueDSides", "cueFlipLR", "cueLeftPhase", "cueMid", "cueMono", "cueRightPhase", "cueSides",
    "frontChannels",
    // Inputs
    "inputA_CueBVolume", "inputA_CueCVolume", "inputA_CueDVolume", "inputA_CueOn",
    "inputA_CueVolume", "inputA_Layout", "inputA_Lock", "inputA_LufsOnOff", "inputA_LufsPlatform",
    "inputA_Mute", "inputA_Name", "inputA_NumChannels", "inputA_PeaksOnOff", "inputA_Volume",
    "inputB_CueBVolume", "inputB_CueCVolume", "inputB_CueDVolume", "inputB_CueOn",
    "inputB_CueVolume", "inputB_Layout", "inputB_Lock", "inputB_LufsOnOff", "inputB_LufsPlatform",
    "inputB_Mute", "inputB_Name", "inputB_NumChannels", "inputB_PeaksOnOff", "inputB_Volume",
    "inputC_CueBVolume", "inputC_CueCVolume", "inputC_CueDVolume", "inputC_CueOn",
    "inputC_CueVolume", "inputC_Layout", "inputC_Lock", "inputC_LufsOnOff", "inputC_LufsPlatform",
    "inputC_Mute", "inputC_Name", "inputC_NumChannels", "inputC_PeaksOnOff", "inputC_Volume",
    "inputD_CueBVolume", "inputD_CueCVolume", "inputD_CueDVolume", "inputD_CueOn",
    "inputD_CueVolume", "inputD_Layout", "inputD_Lock", "inputD_LufsOnOff", "inputD_LufsPlatform",
    "inputD_Mute", "inputD_Name", "inputD_NumChannels", "inputD_PeaksOnOff", "inputD_Volume",
    "inputE_CueBVolume", "inputE_CueCVolume", "inputE_CueDVolume", "inputE_CueOn",
    "inputE_CueVolume", "inputE_Layout", "inputE_Lock", "inputE_LufsOnOff", "inputE_LufsPlatform",
    "inputE_Mute", "inputE_Name", "inputE_NumChannels", "inputE_PeaksOnOff", "inputE_Volume",
    "inputF_CueBVolume", "inputF_CueCVolume", "inputF_CueDVolume", "inputF_CueOn",
    "inputF_CueVolume", "inputF_Layout", "inputF_Lock", "inputF_LufsOnOff", "inputF_LufsPlatform",
    "inputF_Mute", "inputF_Name", "inputF_NumChannels", "inputF_PeaksOnOff", "inputF_Volume",
    "inputG_CueBVolume", "inputG_CueCVolume", "inputG_CueDVolume", "inputG_CueOn",
    "inputG_CueVolume", "inputG_Layout", "inputG_Lock", "inputG_LufsOnOff", "inputG_LufsPlatform",
    "inputG_Mute", "inputG_Name", "inputG_PeaksOnOff", "inputG_Volume", "inputH_CueBVolume",
    "inputH_CueCVolume", "inputH_CueDVolume", "inputH_CueOn", "inputH_CueVolume", "inputH_Layout",
    "inputH_Lock", "inputH_LufsOnOff", "inputH_LufsPlatform", "inputH_Mute", "inputH_Name",
    "inputH_PeaksOnOff", "inputH_Volume", "inputI_CueBOn", "inputI_CueBVolume", "inputI_CueCOn",
    "inputI_CueCVolume", "inputI_CueDOn", "inputI_CueDVolume", "inputI_CueVolume", "inputI_Lock",
    "inputI_LufsOnOff", "inputI_LufsPlatform", "inputI_Mute", "inputI_Name", "inputI_PeaksOnOff",
    "inputI_Volume", "inputJ_CueBOn", "inputJ_CueBVolume", "inputJ_CueCOn", "inputJ_CueCVolume",
    "inputJ_CueDOn", "inputJ_CueDVolume", "inputJ_CueOn", "inputJ_CueVolume", "inputJ_Layout",
    "inputJ_Lock", "inputJ_LufsOnOff", "inputJ_LufsPlatform", "inputJ_Mute", "inputJ_Name",
    "inputJ_PeaksOnOff", "inputJ_Volume", "inputK_CueBVolume", "inputK_CueCVolume",
    "inputK_CueDVolume", "inputK_CueOn", "inputK_CueVolume", "inputK_Layout", "inputK_Lock",
    "inputK_LufsOnOff", "inputK_LufsPlatform", "inputK_Mute", "inputK_Name", "inputK_PeaksOnOff",
    "inputK_Volume", "inputL_CueBVolume", "inputL_CueCVolume", "inputL_CueDVolume", "inputL_CueOn",
    "inputL_CueVolume", "inputL_Layout", "inputL_Lock", "inputL_LufsOnOff", "inputL_LufsPlatform",
    "inputL_Mute", "inputL_Name", "inputL_PeaksOnOff", "inputL_Volume", "inputM_CueBVolume",
    "inputM_CueCVolume", "inputM_CueDVolume", "inputM_CueOn", "inputM_CueVolume", "inputM_Layout",
    "inputM_Lock", "inputM_LufsOnOff", "inputM_LufsPlatform", "inputM_Mute", "inputM_Name",
    "inputM_PeaksOnOff", "inputM_Volume", "inputN_CueBVolume", "inputN_CueCVolume",
    "inputN_CueDVolume", "inputN_CueOn", "inputN_CueVolume", "inputN_Layout", "inputN_Lock",
    "inputN_LufsOnOff", "inputN_LufsPlatform", "inputN_Mute", "inputN_Name", "inputN_NumChannels",
    "inputN_PeaksOnOff", "inputN_Volume",
    // Talkback latch
    "input_talkbackLatch", "inputA_On", "inputB_On", "inputC_On", "inputD_On", "inputE_On",
    "inputF_On", "inputG_On", "inputH_On", "inputI_On", "inputJ_On", "inputK_On", "inputL_On",
    "inputM_On", "inputN_On",
    // Macro colours
    "linkMacro10_Color", "linkMacro11_Color", "linkMacro12_Color", "linkMacro13_Color",
    "linkMacro14_Color", "linkMacro15_Color", "linkMacro16_Color", "linkMacro1_Color",
    "linkMacro2_Color", "linkMacro3_Color", "linkMacro4_Color", "linkMacro5_Color",
    "linkMacro6_Color", "linkMacro7_Color", "linkMacro8_Color", "linkMacro9_Color", "main_Volume",
    "main_dim", "main_dimVolume", "main_flipLR", "main_leftPhase", "main_mid", "main_mono",
    "main_mute", "main_rightPhase", "main_sides", "main_volumeRef1", "main_volumeRef1_Name",
    "main_volumeRef2", "main_volumeRef2_Name", "main_volumeRef3", "main_volumeRef3_Name",
    // Outputs
    "monitorA_Layout", "monitorA_Lock", "monitorA_LufsOnOff", "monitorA_LufsPlatform",
    "monitorA_Mute", "monitorA_Name", "monitorA_PeaksOnOff", "monitorA_Volume", "monitorB_Layout",
    "monitorB_Lock", "monitorB_LufsOnOff", "monitorB_LufsPlatform", "monitorB_Mute",
    "monitorB_Name", "monitorB_NumChannels", "monitorB_PeaksOnOff", "monitorB_Volume",
    "monitorC_Layout", "monitorC_Lock", "monitorC_LufsOnOff", "monitorC_LufsPlatform",
    "monitorC_Mute", "monitorC_Name", "monitorC_NumChannels", "monitorC_PeaksOnOff",
    "monitorC_Volume", "monitorD_Layout", "monitorD_Lock", "monitorD_LufsOnOff",
    "monitorD_LufsPlatform", "monitorD_Mute", "monitorD_Name", "monitorD_PeaksOnOff",
    "monitorD_Volume", "monitorE_Layout", "monitorE_Lock", "monitorE_LufsOnOff",
    "monitorE_LufsPlatform", "monitorE_Mute", "monitorE_Name", "monitorE_NumChannels",
    "monitorE_PeaksOnOff", "monitorE_Volume", "monitorF_Layout", "monitorF_Lock",
    "monitorF_LufsOnOff", "monitorF_LufsPlatform", "monitorF_Mute", "monitorF_Name",
    "monitorF_PeaksOnOff", "monitorF_Volume", "monitorG_Layout", "monitorG_Lock",
    "monitorG_LufsOnOff", "monitorG_LufsPlatform", "monitorG_Mute", "monitorG_Name",
    "monitorG_NumChannels", "monitorG_PeaksOnOff", "monitorG_Volume", "monitorH_Layout",
    "monitorH_Lock", "monitorH_LufsOnOff", "monitorH_LufsPlatform", "monitorH_Mute",
    "monitorH_Name", "monitorH_PeaksOnOff", "monitorH_Volume", "monitorI_Layout", "monitorI_Lock",
    "monitorI_LufsOnOff", "monitorI_LufsPlatform", "monitorI_Mute", "monitorI_Name",
    "monitorI_NumChannels", "monitorI_PeaksOnOff", "monitorI_Volume", "monitorJ_Layout",
    "monitorJ_Lock", "monitorJ_LufsOnOff", "monitorJ_LufsPlatform", "monitorJ_Mute",
    "monitorJ_Name", "monitorJ_NumChannels", "monitorJ_PeaksOnOff", "monitorJ_Volume",
    "monitorK_Layout", "monitorK_Lock", "monitorK_LufsOnOff", "monitorK_LufsPlatform",
    "monitorK_Mute", "monitorK_Name", "monitorK_PeaksOnOff", "monitorK_Volume", "monitorL_Layout",
    "monitorL_Lock", "monitorL_LufsOnOff", "monitorL_LufsPlatform", "monitorL_Mute",
    "monitorL_Name", "monitorL_NumChannels", "monitorL_PeaksOnOff", "monitorL_Volume",
    "monitorM_Layout", "monitorM_Lock", "monitorM_LufsOnOff", "monitorM_LufsPlatform",
    "monitorM_Mute", "monitorM_Name", "monitorM_NumChannels", "monitorM_PeaksOnOff",
    "monitorM_Volume", "monitorN_Layout", "monitorN_Lock", "monitorN_LufsOnOff",
    "monitorN_LufsPlatform", "monitorN_Mute", "monitorN_Name", "monitorN_PeaksOnOff",
    "monitorN_Volume", "monitorO_Layout", "monitorO_LufsOnOff", "monitorO_LufsPlatform",
    "monitorO_Mute", "monitorO_Name", "monitorO_PeaksOnOff", "monitorO_Volume", "monitorP_Layout",
    "monitorP_LufsOnOff", "monitorP_LufsPlatform", "monitorP_Mute", "monitorP_Name",
    "monitorP_PeaksOnOff", "monitorP_Volume", "monitorQ_Layout", "monitorQ_LufsOnOff",
    "monitorQ_LufsPlatform", "monitorQ_Mute", "monitorQ_Name", "monitorQ_PeaksOnOff",
    "monitorQ_Volume",
    // Output selection
    "monitorA_On", "monitorB_On", "monitorC_On", "monitorD_On", "monitorE_On", "monitorF_On",
    "monitorG_On", "monitorH_On", "monitorI_On", "monitorJ_On", "monitorK_On", "monitorL_On",
    "monitorM_On", "monitorN_On", "monitorO_On", "monitorP_On", "monitorQ_On",
    // Speaker mutes, counts
    "mute1", "mute10", "mute11", "mute12", "mute13", "mute14", "mute15", "mute16", "mute2", "mute3",
    "mute4", "mute5", "mute6", "mute7", "mute8", "mute9", "num_layouts", "num_lufs_platforms",
    "rearChannels", "resetAllMutes", "resetAllSolos", "sample_rate", "sideChannels", "solo1",
    "solo10", "solo11", "solo12", "solo13", "solo14", "solo15", "solo16", "solo2", "solo3", "solo4",
    "solo5", "solo6", "solo7", "solo8", "solo9",
    // Layout, groups
    "speakersLayout", "surroundChannels", "topChannels", "scene/recall", "scene/count",
    "talkback/momentary", "app_version",
};

// "/FENTO/" + family + letter + suffix for each letter.
std::vector<std::string> perLetter(std::string_view family, std::string_view letters, std::string_view suffix) {
    // For example, family "monitor", letters "AB" and suffix "_On" give "/FENTO/monitorA_On" and
    // then "/FENTO/monitorB_On".
    std::vector<std::string> out;
    for (const char letter : letters) out.push_back(full(family) + letter + std::string{suffix});
    return out;
}

// substr clips a head longer than the text, so the comparison then fails instead of throwing; an
// empty head always matches.
bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }
bool endsWith(std::string_view text, std::string_view tail) {
    // The size test must come first, because text.size() - tail.size() would wrap around to a huge
    // position for a short text.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::optional<int> plainDecimal(std::string_view text) {
    // Accepts only one or two digits with no leading zero, so the results run from 1 to 99; "",
    // "0", "07" and "100" all give nothing.
    if (text.empty() || text.size() > 2 || text[0] == '0') return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // With at most two digits the value stays below 100 and cannot overflow.
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string trimmedEntry(const InfoDictionary& info, std::string_view key) {
    // A missing key gives an empty string, the same result as a value that is only whitespace, so
    // callers treat both as absent.
    const auto found = info.find(key);
    return found == info.end() ? std::string{} : platform::trimmingWhitespaceAndNewlines(found->second);
}

}  // namespace

const std::vector<std::string>& monitorActiveEndpoints() {
    // "/FENTO/monitorA_Active" through "/FENTO/monitorQ_Active"; position i in this list is the
    // slot i that monitorActiveSlot returns.
    static const auto list = perLetter("monitor", monitorLetters, "_Active");
    return list;
}

const std::vector<std::string>& ioColorEndpoints() {
    static const auto list = [] {
        // 31 addresses: the fourteen inputs first, then the seventeen monitors, each with
        // "_Color".
        auto out = perLetter("input", inputLetters, "_Color");
        const auto monitors = perLetter("monitor", monitorLetters, "_Color");
        out.insert(out.end(), monitors.begin(), monitors.end());
        return out;
    }();
    return list;
}

const std::vector<std::string>& consumerObservableEndpoints() {
    static const auto list = [] {
        std::vector<std::string> out;
        // Sixteen macro names numbered 1 to 16 without leading zeros, the same spelling
        // macroEndpoint accepts with suffix "Name".
        for (int n = 1; n <= 16; ++n) out.push_back(full("linkMacro") + std::to_string(n) + "_Name");
        for (const char* rest : {"main_leftSolo", "main_rightSolo", "frontChannelsMute", "sideChannelsMute",
                                 "rearChannelsMute", "surroundChannelsMute", "topChannelsMute", "LFEChannelMute",
                                 "groupSubSoloChannels", "groupSubMuteChannels"}) {
            out.push_back(full(rest));
        }
        // I and J already have their cue sends in the fixed list.
        for (const char letter : std::string_view{"ABCDEFGHKLMN"}) {
            // Cue sends B, C and D in turn for each of the twelve inputs, such as
            // "/FENTO/inputA_CueBOn", giving 36 addresses; with the 16 names and 10 group entries
            // the list holds 62.
            for (const char cue : cueLetters) out.push_back(full("input") + letter + "_Cue" + cue + "On");
        }
        return out;
    }();
    return list;
}

const std::vector<std::string>& allEndpoints() {
    static const auto list = [] {
        std::vector<std::string> out;
        // The total is 512 fixed + 17 active + 2 counts + 31 colours + 62 observable = 624. The
        // reserve only saves reallocations, but inserting anything in the middle shifts every
        // later position that dumps and diffs follow.
        out.reserve(624);
        for (const auto rest : fixedStateAddresses) out.push_back(full(rest));
        // The first call here also builds the other lists' statics on demand; C++ runs each
        // function-local static initializer once, even when first calls race.
        const auto& active = monitorActiveEndpoints();
        out.insert(out.end(), active.begin(), active.end());
        out.push_back(full("input/count"));
        out.push_back(full("output/count"));
        const auto& colors = ioColorEndpoints();
        out.insert(out.end(), colors.begin(), colors.end());
        const auto& observable = consumerObservableEndpoints();
        out.insert(out.end(), observable.begin(), observable.end());
        return out;
    }();
    return list;
}

const std::vector<std::string>& controlEndpoints() {
    static const auto list = [] {
        std::vector<std::string> out;
        // Bare macro triggers such as "/FENTO/linkMacro5"; macroEndpoint reads these as slot 4
        // with an empty suffix. The whole list has 16 + 3 + 14 × 10 + 17 × 3 = 210 entries.
        for (int n = 1; n <= 16; ++n) out.push_back(full("linkMacro") + std::to_string(n));
        for (const char* rest : {"main_volumePlus", "main_volumeMinus", "main_stereo"}) out.push_back(full(rest));
        for (const char letter : inputLetters) {
            for (const char* suffix : {"VolumePlus", "VolumeMinus", "CueVolumePlus", "CueVolumeMinus",
                                       "CueBVolumePlus", "CueBVolumeMinus", "CueCVolumePlus", "CueCVolumeMinus",
                                       "CueDVolumePlus", "CueDVolumeMinus"}) {
                out.push_back(full("input") + letter + "_" + suffix);
            }
        }
        for (const char letter : monitorLetters) {
            for (const char* suffix : {"VolumePlus", "VolumeMinus", "LufsReset"}) {
                out.push_back(full("monitor") + letter + "_" + suffix);
            }
        }
        return out;
    }();
    return list;
}

const std::set<std::string, std::less<>>& appCommands() {
    // The transparent std::less<> comparator lets find and count take a std::string_view without
    // building a std::string. "scene/recall" and "talkback/momentary" appear in the fixed state
    // list as well.
    static const std::set<std::string, std::less<>> set{
        full("loudness/track"), full("scene/ab"),   full("room/setzero"),
        full("scene/compare"),  full("scene/recall"), full("macro/run"),
        full("ref/recall"),     full("talkback/momentary"), full("output/active")};
    return set;
}

std::optional<std::size_t> monitorActiveSlot(std::string_view address) {
    static const std::string head = full("monitor");
    constexpr std::string_view tail = "_Active";
    // Exact length means exactly one character between head and tail: "/FENTO/monitorC_Active"
    // passes and yields slot 2, while "/FENTO/monitorAB_Active" fails the length test.
    if (address.size() != head.size() + tail.size() + 1 || !startsWith(address, head) || !endsWith(address, tail)) {
        return std::nullopt;
    }
    const char letter = address[head.size()];
    // Lowercase letters and letters past Q are refused even when the length fits.
    if (letter < 'A' || letter > 'Q') return std::nullopt;
    return static_cast<std::size_t>(letter - 'A');
}

std::optional<GroupControl> groupControl(std::string_view address) {
    // Every group address counts as solo unless a trailing "Mute" says otherwise.
    auto mode = SoloSelection::Mode::solo;
    // The suffix is stripped before the prefix check, so "/FENTO/topChannelsMute" matches
    // "topChannels" with mode mute, while "/FENTO/topChannels" gives mode solo.
    if (endsWith(address, "Mute")) {
        address.remove_suffix(4);
        mode = SoloSelection::Mode::mute;
    }
    if (!startsWith(address, prefix)) return std::nullopt;
    const auto rest = address.substr(prefix.size());
    using G = SpeakerGroup;
    if (rest == "frontChannels") return GroupControl{{G::front}, mode};
    if (rest == "sideChannels") return GroupControl{{G::side}, mode};
    if (rest == "rearChannels") return GroupControl{{G::rear}, mode};
    // One surround address acts on two groups at once, side and rear.
    if (rest == "surroundChannels") return GroupControl{{G::side, G::rear}, mode};
    if (rest == "topChannels") return GroupControl{{G::top}, mode};
    if (rest == "LFEChannel") return GroupControl{{G::lfe}, mode};
    // Any other name, or any of these names without the "/FENTO/" prefix, gives nothing.
    return std::nullopt;
}

std::optional<SubParameter> subParameter(std::string_view address) {
    static const std::string head = full("bassMgmt");
    if (!startsWith(address, head)) return std::nullopt;
    const auto rest = address.substr(head.size());
    for (const std::string_view name : {"Volume", "MsDelay", "Delay", "Phase"}) {
        // Length and prefix must both match, leaving exactly one letter after the name, so "Delay"
        // cannot match "MsDelayA" and the order of names does not matter. For example,
        // "/FENTO/bassMgmtMsDelayB" gives {"MsDelay", 1}, and "/FENTO/bassMgmtMuteA" matches no
        // name.
        if (rest.size() == name.size() + 1 && startsWith(rest, name)) {
            const char letter = rest.back();
            // A matching name followed by a letter outside A..D ends the search at once with
            // nothing.
            if (letter < 'A' || letter > 'D') return std::nullopt;
            return SubParameter{std::string{name}, static_cast<std::size_t>(letter - 'A')};
        }
    }
    return std::nullopt;
}

std::optional<MacroEndpoint> macroEndpoint(std::string_view address) {
    static const std::string head = full("linkMacro");
    if (!startsWith(address, head)) return std::nullopt;
    const auto rest = address.substr(head.size());
    // Splits at the first underscore; without one the whole rest is the number and the suffix
    // stays empty.
    const auto split = rest.find('_');
    const auto number = rest.substr(0, split);
    const auto suffix = split == std::string_view::npos ? std::string_view{} : rest.substr(split + 1);
    // A second underscore, as in "3_Name_x", is refused.
    if (suffix.find('_') != std::string_view::npos) return std::nullopt;
    if (!suffix.empty() && suffix != "Name" && suffix != "Color") return std::nullopt;
    const auto n = plainDecimal(number);
    // For example, "/FENTO/linkMacro12_Color" yields number "12", slot 11 and suffix "Color",
    // while "linkMacro0", "linkMacro07" and "linkMacro17" are refused.
    if (!n || *n < 1 || *n > 16) return std::nullopt;
    return MacroEndpoint{static_cast<std::size_t>(*n - 1), std::string{suffix}};
}

std::string appVersionString(const InfoDictionary* info) {
    // A null dictionary or an empty short version both give the fixed text "dev".
    if (info == nullptr) return "dev";
    const auto shortVersion = trimmedEntry(*info, "CFBundleShortVersionString");
    if (shortVersion.empty()) return "dev";
    const auto build = trimmedEntry(*info, "CFBundleVersion");
    // A short version S and a differing, non-empty build B give "S (B)"; a build equal to S, or an
    // empty one, gives S alone.
    if (!build.empty() && build != shortVersion) return shortVersion + " (" + build + ")";
    return shortVersion;
}

const std::string& fentoAppVersion() {
    static const std::string version = [] {
        // The dictionary holds only the short version, so the build entry is absent and the result
        // is the trimmed kAppVersion, or "dev" when that trims to empty.
        const InfoDictionary info{{"CFBundleShortVersionString", kAppVersion}};
        return appVersionString(&info);
    }();
    return version;
}

}  // namespace zevro::OSCBridge
