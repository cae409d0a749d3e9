/*
 * Tests how the OSC bridge works out which state messages to resend and how it maps LUFS platform
 * names to codes. `stateOf` builds a full snapshot with one message per endpoint from
 * `allEndpoints`. `diff` compares such a snapshot against a `LastSentState` that it updates in
 * place, and returns only the messages whose first argument changed. Each test reuses one
 * `LastSentState` across several `diff` calls, so every expectation depends on the calls made
 * before it.
 */
#include "ZevroMonitorApp/Remote/OSCStateReadout.h"

#include <gtest/gtest.h>

#include <limits>

#include "ZevroMonitorApp/Remote/OSCBridge.h"

namespace zevro {
namespace {

// Each endpoint gets exactly one argument. Only `/FENTO/main_Volume` depends on `volume`, so two
// snapshots can differ in at most that one message.
std::vector<OSCMessage> stateOf(float volume) {
    std::vector<OSCMessage> state;
    for (const auto& address : OSCBridge::allEndpoints()) {
        // Built step by step: GCC 12 misreads a variant inside a braced list as uninitialised.
        OSCMessage message{address, {}};
        message.args.push_back(address == "/FENTO/main_Volume" ? OSCArg::float32(volume) : OSCArg::int32(0));
        state.push_back(std::move(message));
    }
    return state;
}

TEST(OSCStateDiff, FirstDiffIsEverythingThenOnlyChanges) {
    OSCBridge::LastSentState last;
    // Against an empty `LastSentState` every message counts as changed. The 624 is therefore tied
    // to the endpoint list, and it moves whenever an endpoint is added or removed.
    EXPECT_EQ(OSCBridge::diff(stateOf(-20.0f), last).size(), 624u);
    // The previous call recorded every address in `last`, so the same snapshot now yields nothing.
    EXPECT_TRUE(OSCBridge::diff(stateOf(-20.0f), last).empty());
    const auto changed = OSCBridge::diff(stateOf(-19.5f), last);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].address, "/FENTO/main_Volume");
    EXPECT_EQ(changed[0].args[0], OSCArg::float32(-19.5f));
    EXPECT_TRUE(OSCBridge::diff(stateOf(-19.5f), last).empty());
}

TEST(OSCStateDiff, ComparesOnlyTheFirstArgumentByKind) {
    OSCBridge::LastSentState last;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // This seeds `last` with `/a` as int32 1 and `/n` as NaN. The returned list is not needed
    // here.
    OSCBridge::diff({{"/a", {OSCArg::int32(1), OSCArg::int32(2)}}, {"/n", {OSCArg::float32(nan)}}}, last);
    const std::vector<OSCMessage> next{
        {"/a", {OSCArg::int32(1), OSCArg::int32(3)}},  // only a later argument changed
        {"/e", {}},                                      // no arguments: never sent
        {"/n", {OSCArg::float32(nan)}},                  // NaN never equals
        {"/a", {OSCArg::float32(1.0f)}},                 // same number, other kind
    };
    // In order: `/a` changes only its second argument, so it is skipped. `/e` has no first
    // argument, so it is neither returned nor recorded. `/n` is returned because NaN never
    // compares equal. The second `/a` differs in kind from int32 1, so it is returned and becomes
    // the new recorded value.
    const auto changed = OSCBridge::diff(next, last);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].address, "/n");
    EXPECT_EQ(changed[1], next[3]);
    EXPECT_EQ(last.at("/a"), OSCArg::float32(1.0f));
    EXPECT_EQ(last.count("/e"), 0u);
}

TEST(OSCStateReadout, LufsPlatformCodes) {
    // A missing, empty or unknown name falls back to 7. Case and spaces do not matter ("SPOTIFY",
    // "applemusic", "ebu"). "EBU R128" gives 7, not 2, so a longer name that contains a known one
    // does not match it.
    const std::vector<std::pair<std::optional<std::string>, std::int32_t>> cases{
        {std::nullopt, 7},     {"Netflix", 7},     {"YouTube", 11}, {"SPOTIFY", 4},
        {"Apple Music", 1},    {"applemusic", 1},  {"AES", 0},      {"ebu", 2},
        {"ITU", 3},            {"EBU R128", 7},    {"Amazon Music", 7}, {"", 7},
    };
    // The streamed name labels a failing case, and prints "none" for a missing name.
    for (const auto& [name, code] : cases) EXPECT_EQ(OSCBridge::lufsPlatformToEnum(name), code) << name.value_or("none");
}

}  // namespace
}  // namespace zevro
