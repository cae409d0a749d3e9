/*
 * Tests HeadTrackerReceiver in two ways. inject() under a ScopedVirtualClock covers zeroing,
 * smoothing, the 10 ms emit limit and the refusal of hostile values deterministically. Real UDP
 * sockets cover binding, the sender limit and stop. Emitted records every pose passed to onPose
 * behind a mutex. packets() counts datagrams, poses() counts emitted poses, and currentPose()
 * holds the latest smoothed pose whether or not it was emitted.
 */
#include "ZevroMonitorApp/Remote/HeadTrackerReceiver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "Platform/Dispatch/Clock.h"
#include "ZevroMonitorApp/Remote/OSC.h"

namespace zevro {
namespace {

OSCBytes ypr(float yaw, float pitch, float roll) {
    return OSCMessage{"/ypr", {OSCArg::float32(yaw), OSCArg::float32(pitch), OSCArg::float32(roll)}}.encode();
}

struct Emitted {
    std::mutex mutex;
    std::vector<HeadPose> poses;
    void attach(HeadTrackerReceiver& receiver) {
        receiver.onPose = [this](const HeadPose& pose) {
            std::lock_guard lock{mutex};
            poses.push_back(pose);
        };
    }
    HeadPose last() {
        std::lock_guard lock{mutex};
        // The -999 sentinel makes expectLast fail visibly when nothing has been emitted yet.
        return poses.empty() ? HeadPose{-999, -999, -999} : poses.back();
    }
};

class HeadTrackerReceiverTest : public ::testing::Test {
protected:
    HeadTrackerReceiverTest() { emitted.attach(receiver); }
    void expectLast(HeadPose expected) {
        const auto pose = emitted.last();
        EXPECT_NEAR(pose.yaw, expected.yaw, 1e-4f);
        EXPECT_NEAR(pose.pitch, expected.pitch, 1e-4f);
        EXPECT_NEAR(pose.roll, expected.roll, 1e-4f);
    }

    // Members are built in declaration order, so the virtual clock exists before the receiver and
    // is destroyed after it.
    platform::ScopedVirtualClock time;
    Emitted emitted;
    // Port 0 lets the system pick a port; the network tests read the real one from boundPort().
    HeadTrackerReceiver receiver{0, HeadTrackerFormat::automatic};
};

TEST_F(HeadTrackerReceiverTest, ZeroingAndSmoothing) {
    // At smoothing 1.0 each pose replaces the last outright; at 0.5, roll moves halfway from 0 to
    // 20, giving 10.
    receiver.smoothing = 1.0f;
    receiver.inject(ypr(20, 0, 0));
    expectLast({-20, 0, 0});
    time.clock().advance(0.02);
    // setZero takes the current pose as the reference, so the same 20 now reads 0 and a later 50
    // reads -30.
    receiver.setZero();
    receiver.inject(ypr(20, 0, 0));
    expectLast({0, 0, 0});
    time.clock().advance(0.02);
    receiver.inject(ypr(50, 5, 0));
    expectLast({-30, 5, 0});
    receiver.smoothing = 0.5f;
    time.clock().advance(0.02);
    receiver.inject(ypr(50, 5, 20));
    expectLast({-30, 5, 10});
    EXPECT_EQ(receiver.packets(), 4u);
    EXPECT_EQ(receiver.poses(), 4u);
}

TEST_F(HeadTrackerReceiverTest, EmitsAtMostOncePer10ms) {
    EXPECT_EQ(receiver.currentPose(), std::nullopt);
    receiver.smoothing = 1.0f;
    time.clock().advance(1.0);
    receiver.inject(ypr(10, 0, 0));
    // This packet arrives 5 ms after the last one: it updates currentPose but is not emitted.
    time.clock().advance(0.005);
    receiver.inject(ypr(20, 0, 0));
    EXPECT_EQ(receiver.packets(), 2u);
    EXPECT_EQ(receiver.poses(), 1u);
    EXPECT_EQ(receiver.currentPose(), (HeadPose{-20, 0, 0}));
    expectLast({-10, 0, 0});

    // One bundle of three poses is one packet; only the first may emit.
    time.clock().advance(0.02);
    // The bundle counts as one packet: the first /ypr is emitted and the later ones only update
    // currentPose.
    receiver.inject(OSC::encodeBundle({{"/ypr", {OSCArg::float32(1), OSCArg::float32(0), OSCArg::float32(0)}},
                                       {"/ypr", {OSCArg::float32(2), OSCArg::float32(0), OSCArg::float32(0)}},
                                       {"/ypr", {OSCArg::float32(3), OSCArg::float32(0), OSCArg::float32(0)}}}));
    EXPECT_EQ(receiver.packets(), 3u);
    EXPECT_EQ(receiver.poses(), 2u);
    expectLast({-1, 0, 0});
    EXPECT_EQ(receiver.currentPose(), (HeadPose{-3, 0, 0}));

    // Injecting empty bytes still counts as a packet, whereas an empty datagram over the socket
    // does not.
    receiver.inject({});
    EXPECT_EQ(receiver.packets(), 4u);
}

TEST_F(HeadTrackerReceiverTest, ZeroBeforeAnyPoseUsesTheFirstPose) {
    receiver.setZero();
    receiver.inject(ypr(33, -4, 7));
    expectLast({0, 0, 0});
}

TEST_F(HeadTrackerReceiverTest, SmoothingTakesTheShorterWayRound) {
    // The result lands near 179.7, not near 0, so the average stepped across the ±180 seam.
    receiver.inject(ypr(-179, 0, 0));  // yaw 179
    time.clock().advance(0.02);
    receiver.inject(ypr(179, 0, 0));   // yaw -179
    EXPECT_NEAR(receiver.currentPose()->yaw, 179.7f, 1e-3f);
}

TEST_F(HeadTrackerReceiverTest, HostileAnglesNeverLeaveTheSmoothedPoseNonFinite) {
    receiver.inject(ypr(10, 5, 0));
    for (const float pitch : {3e38f, -3e38f, 3e38f}) {
        time.clock().advance(0.02);
        receiver.inject(ypr(0, pitch, 0));
    }
    auto pose = receiver.currentPose();
    ASSERT_TRUE(pose.has_value());
    // Every pitch of ±3e38 was refused, so the pose is still the first one.
    EXPECT_EQ(*pose, (HeadPose{-10, 5, 0})) << "every hostile message was refused";
    // An owner's smoothing factor out of range cannot make the average diverge either.
    for (const float factor : {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f}) {
        receiver.smoothing = factor;
        for (int i = 0; i < 50; ++i) {
            time.clock().advance(0.02);
            receiver.inject(ypr(i % 2 == 0 ? 170.0f : -170.0f, i % 2 == 0 ? 359.0f : -359.0f, -359.0f));
        }
        pose = receiver.currentPose();
        ASSERT_TRUE(pose.has_value());
        EXPECT_TRUE(std::isfinite(pose->yaw) && std::isfinite(pose->pitch) && std::isfinite(pose->roll)) << factor;
        EXPECT_LE(std::fabs(pose->pitch), 360.0f) << factor;
    }
}

// Real sockets and liblo's sender as the tracker.
class HeadTrackerNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // If oscsend is missing, the skip in SetUp happens before the receiver starts.
        if (std::system("command -v oscsend >/dev/null 2>&1") != 0) GTEST_SKIP() << "oscsend (liblo-tools) not installed";
        emitted.attach(receiver);
        receiver.start();
    }
    bool waitForPoses(std::uint64_t count) {
        // Polls up to 200 times at 10 ms, about two seconds, before giving up.
        for (int i = 0; i < 200 && receiver.poses() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return receiver.poses() >= count;
    }

    Emitted emitted;
    HeadTrackerReceiver receiver{0, HeadTrackerFormat::automatic};
};

TEST_F(HeadTrackerNetworkTest, PoseFromOscsend) {
    const auto port = std::to_string(receiver.boundPort());
    ASSERT_EQ(std::system(("oscsend localhost " + port + " /ypr fff 30 -10 5").c_str()), 0);
    ASSERT_TRUE(waitForPoses(1));
    EXPECT_EQ(emitted.last(), (HeadPose{-30, -10, 5}));
    EXPECT_EQ(receiver.connectionCount(), 1u);
    EXPECT_TRUE(receiver.isReady());
}

TEST_F(HeadTrackerNetworkTest, NinthSenderEvictsTheOldest) {
    const auto bytes = ypr(1, 2, 3);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(receiver.boundPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> senders;
    // Nine sockets each send one datagram; all nine count as packets, but the sender count stays
    // at maxConnections.
    for (int i = 0; i < 9; ++i) {
        senders.push_back(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sendto(senders.back(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    for (int i = 0; i < 200 && receiver.packets() < 9; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(receiver.packets(), 9u);
    EXPECT_EQ(receiver.connectionCount(), HeadTrackerReceiver::maxConnections);
    // An empty datagram makes a connection but is not a packet.
    sendto(senders.front(), nullptr, 0, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(receiver.packets(), 9u);
    EXPECT_EQ(receiver.connectionCount(), HeadTrackerReceiver::maxConnections);
    for (const int fd : senders) close(fd);

    // stop() clears the tracked senders and isReady.
    receiver.stop();
    EXPECT_FALSE(receiver.isReady());
    EXPECT_EQ(receiver.connectionCount(), 0u);
}

TEST_F(HeadTrackerNetworkTest, PortHeldElsewhereThrows) {
    // A second receiver on the port already held by the first must throw from start().
    HeadTrackerReceiver second{receiver.boundPort(), HeadTrackerFormat::automatic};
    EXPECT_THROW(second.start(), std::runtime_error);
}

}  // namespace
}  // namespace zevro
