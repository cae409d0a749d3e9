/*
 * Tests `OSCTalkbackPeerLeases`, which decides whether a remote peer is holding talkback.
 * `momentary` reads an argument list as a press, a release or nothing. `request` grants, renews or
 * releases a lease for one owner and reports hold changes through a `SetHeld` callback. `refresh`
 * extends only leases that are still live, and `prune` drops leases past their deadline and
 * releases talkback for them. The `Talkback` stub records every callback call and returns a
 * configurable acceptance, so the tests can check both the lease deadlines and the exact sequence
 * of hold and release calls.
 */
#include "ZevroMonitorApp/Remote/OSCTalkbackPeerLeases.h"

#include <gtest/gtest.h>

#include <limits>

namespace zevro {
namespace {

TEST(OSCTalkbackPeerLeases, MomentaryReading) {
    using L = OSCTalkbackPeerLeases;
    // Only a single int32 or float32 whose value is exactly 0 or 1 gives a reading, and -0 counts
    // as 0. Other numbers, strings, an empty list and extra arguments all give nullopt.
    const std::vector<std::pair<std::vector<OSCArg>, std::optional<bool>>> cases{
        {{OSCArg::int32(1)}, true},        {{OSCArg::float32(1.0f)}, true},
        {{OSCArg::int32(0)}, false},       {{OSCArg::float32(-0.0f)}, false},
        {{OSCArg::int32(2)}, std::nullopt}, {{OSCArg::float32(0.5f)}, std::nullopt},
        {{OSCArg::string("1")}, std::nullopt}, {{}, std::nullopt},
        {{OSCArg::int32(1), OSCArg::int32(1)}, std::nullopt},
    };
    for (const auto& [args, expected] : cases) EXPECT_EQ(L::momentary(args), expected);
}

class Talkback {
public:
    // The lambda captures `this`, so the `Talkback` must outlive every callback it hands out.
    OSCTalkbackPeerLeases::SetHeld setHeld() {
        return [this](bool held, const std::string& owner) {
            calls.emplace_back(held, owner);
            return accept;
        };
    }
    bool accept = true;
    std::vector<std::pair<bool, std::string>> calls;
};

TEST(OSCTalkbackPeerLeases, LeasesAreHeldRenewedAndLapse) {
    OSCTalkbackPeerLeases leases;
    Talkback talkback;
    const std::string owner = "osc-udp:1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    // A press at time 100 gives deadline 115, so a lease lasts 15 time units.
    leases.request({OSCArg::int32(1)}, owner, 100, talkback.setHeld());
    EXPECT_EQ(leases.deadlines.at(owner), 115);
    // A refresh at 110 moves the deadline to 110 + 15 = 125.
    leases.refresh(owner, 110);
    EXPECT_EQ(leases.deadlines.at(owner), 125);
    // At 124.9 the deadline of 125 has not been reached yet, so the lease survives.
    leases.prune(124.9, talkback.setHeld());
    EXPECT_EQ(leases.deadlines.count(owner), 1u);
    // A refresh at exactly the deadline already counts as lapsed.
    leases.refresh(owner, 125);  // lapsed: not revived
    EXPECT_EQ(leases.deadlines.at(owner), 125);
    // Pruning at exactly 125 removes the lease and calls `setHeld(false, owner)`. The recorded
    // calls are exactly that grant and this release.
    leases.prune(125, talkback.setHeld());
    EXPECT_TRUE(leases.deadlines.empty());
    EXPECT_EQ(talkback.calls, (std::vector<std::pair<bool, std::string>>{{true, owner}, {false, owner}}));

    leases.refresh(owner, 130);  // missing: not created
    EXPECT_TRUE(leases.deadlines.empty());
    leases.request({OSCArg::int32(0)}, owner, 130, talkback.setHeld());  // release without lease: no call
    EXPECT_EQ(talkback.calls.size(), 2u);
}

TEST(OSCTalkbackPeerLeases, RefusalsAndCapacity) {
    OSCTalkbackPeerLeases leases;
    Talkback talkback;
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // None of these reaches the callback: an owner with nothing after "osc-udp:", an owner with
    // another prefix, a NaN time and a negative time.
    leases.request({OSCArg::int32(1)}, "osc-udp:", 1, talkback.setHeld());
    leases.request({OSCArg::int32(1)}, "other:abc", 1, talkback.setHeld());
    leases.request({OSCArg::int32(1)}, "osc-udp:x", nan, talkback.setHeld());
    leases.request({OSCArg::int32(1)}, "osc-udp:x", -1, talkback.setHeld());
    EXPECT_TRUE(talkback.calls.empty());

    // There are 65 distinct owners and room for 64, so the last owner, "osc-udp:64", is refused.
    for (int i = 0; i < 65; ++i) leases.request({OSCArg::int32(1)}, "osc-udp:" + std::to_string(i), 1, talkback.setHeld());
    EXPECT_EQ(leases.deadlines.size(), 64u);
    EXPECT_EQ(leases.deadlines.count("osc-udp:64"), 0u);
    // A renewal at time 2 sets the deadline to 2 + 15 = 17. It is accepted even though the table
    // is full.
    leases.request({OSCArg::int32(1)}, "osc-udp:3", 2, talkback.setHeld());  // holders may still renew
    EXPECT_EQ(leases.deadlines.at("osc-udp:3"), 17);

    // A refused hold drops the owner's lease and releases it.
    talkback.accept = false;
    talkback.calls.clear();
    // `setHeld(true)` returns false here. The lease is then removed and `setHeld(false)` is still
    // called for that owner.
    leases.request({OSCArg::int32(1)}, "osc-udp:5", 3, talkback.setHeld());
    EXPECT_EQ(leases.deadlines.count("osc-udp:5"), 0u);
    EXPECT_EQ(talkback.calls, (std::vector<std::pair<bool, std::string>>{{true, "osc-udp:5"}, {false, "osc-udp:5"}}));
}

}  // namespace
}  // namespace zevro
