/*
 * Pins down how HeadPoseMath turns head-tracker OSC messages into yaw, pitch and roll: angle
 * wrapping, quaternion conversion at extreme scales, the /euler_* mapping, zeroing against a
 * reference pose, and how decode picks a parser by address and HeadTrackerFormat. decode takes a
 * split record by reference, which single-axis messages update in place, while whole-pose messages
 * and refused messages must leave it untouched. The expected poses show yaw negated for /ypr-style
 * input but passed through unchanged for /SceneRotator/ypr.
 */
#include "ZevroMonitorApp/Remote/HeadPoseMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zevro {
namespace {

using F = HeadTrackerFormat;

// Builds a message whose arguments are all float32, the form most cases feed to decode.
OSCMessage numbers(std::string address, std::initializer_list<float> values) {
    OSCMessage message{std::move(address), {}};
    for (const float v : values) message.args.push_back(OSCArg::float32(v));
    return message;
}

// Compares each axis within a tolerance, because the conversions go through trigonometry.
void expectPose(const std::optional<HeadPose>& pose, HeadPose expected, float tolerance = 1e-4f) {
    ASSERT_TRUE(pose.has_value());
    EXPECT_NEAR(pose->yaw, expected.yaw, tolerance);
    EXPECT_NEAR(pose->pitch, expected.pitch, tolerance);
    EXPECT_NEAR(pose->roll, expected.roll, tolerance);
}

TEST(HeadTrackerFormat, RawValuesAndTitles) {
    const auto cases = platform::allCases<HeadTrackerFormat>();
    // There are six formats. Raw strings are case sensitive ("Auto" is refused), and automatic's
    // raw value is "auto", not its case name.
    ASSERT_EQ(cases.size(), 6u);
    EXPECT_EQ(platform::toString(F::automatic), "auto");
    EXPECT_EQ(platform::fromString<HeadTrackerFormat>("sceneRotator"), F::sceneRotator);
    EXPECT_EQ(platform::fromString<HeadTrackerFormat>("Auto"), std::nullopt);
    EXPECT_EQ(title(F::automatic), "Auto");
    EXPECT_EQ(title(F::supperwareSplit), "Supperware /yaw /pitch /roll");
}

TEST(HeadPoseMath, Wrap180) {
    const std::vector<std::pair<float, float>> cases{
        {180, 180}, {-180, 180}, {540, 180}, {-190, 170}, {190, -170}, {0, 0}, {-179.5f, -179.5f}, {720, 0}};
    for (const auto& [in, out] : cases) EXPECT_FLOAT_EQ(HeadPoseMath::wrap180(in), out) << in;
}

TEST(HeadPoseMath, QuaternionConversion) {
    expectPose(HeadPoseMath::yprFromQuaternion(1, 0, 0, 0), {0, 0, 0});
    // A non-unit quaternion such as (2, 0, 0, 0) reads as the identity, and the all-zero
    // quaternion gives a zero pose, never NaN.
    expectPose(HeadPoseMath::yprFromQuaternion(2, 0, 0, 0), {0, 0, 0});
    const auto zero = HeadPoseMath::yprFromQuaternion(0, 0, 0, 0);
    EXPECT_FALSE(std::isnan(zero.yaw) || std::isnan(zero.pitch) || std::isnan(zero.roll));
    expectPose(zero, {0, 0, 0});
    const float h = std::sqrt(0.5f);
    // Arguments run w, x, y, z: (h, 0, 0, h) is 90 degrees of yaw and (h, h, 0, 0) is 90 degrees
    // of roll. A 22.5 degree half-angle about y gives 45 degrees of pitch.
    expectPose(HeadPoseMath::yprFromQuaternion(h, 0, 0, h), {90, 0, 0}, 1e-3f);
    expectPose(HeadPoseMath::yprFromQuaternion(h, h, 0, 0), {0, 0, 90}, 1e-3f);
    const float c = std::cos(0.3926991f), s = std::sin(0.3926991f);  // 22.5 degrees
    expectPose(HeadPoseMath::yprFromQuaternion(c, 0, s, 0), {0, 45, 0}, 1e-3f);
    // Straight up: yaw and roll are ambiguous; the asin argument is clamped, so never NaN.
    EXPECT_NEAR(HeadPoseMath::yprFromQuaternion(h, 0, h, 0).pitch, 90.0f, 0.1f);
}

TEST(HeadPoseMath, QuaternionsNearTheFloatLimitAreNormalisedSafely) {
    const float h = std::sqrt(0.5f);
    // Squaring components this large or this small in float would overflow or underflow, yet the
    // poses must match the unit-scale ones.
    for (const float scale : {3e38f, 1e30f, 1e-30f}) {
        expectPose(HeadPoseMath::yprFromQuaternion(h * scale, 0, 0, h * scale), {90, 0, 0}, 1e-3f);
        expectPose(HeadPoseMath::yprFromQuaternion(scale, scale, 0, 0), {0, 0, 90}, 1e-3f);
    }
    expectPose(HeadPoseMath::yprFromQuaternion(3.4e38f, 0, 0, 0), {0, 0, 0});
    // Negating every component describes the same rotation, so the result is still 90 degrees of
    // yaw.
    expectPose(HeadPoseMath::yprFromQuaternion(-3.4e38f, 0, 0, -3.4e38f), {90, 0, 0}, 1e-3f);
}

TEST(HeadPoseMath, NonFiniteAndOutOfRangeAnglesAreRefused) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One split record is shared by every refused case, to show that none of them writes to it.
    HeadPose split;
    const struct {
        const char* name;
        OSCMessage message;
    } refused[] = {
        {"pitch 3e38", numbers("/ypr", {0, 3e38f, 0})},
        {"pitch -3e38", numbers("/ypr", {0, -3e38f, 0})},
        {"roll 361", numbers("/SceneRotator/ypr", {0, 0, 361})},
        {"yaw infinite", numbers("/ypr", {inf, 0, 0})},
        {"yaw NaN", numbers("/SceneRotator/ypr", {nan, 0, 0})},
        {"quaternion NaN", numbers("/quaternion", {1, nan, 0, 0})},
        {"quaternion infinite", numbers("/SceneRotator/quaternions", {inf, 0, 0, 0})},
        {"split pitch", numbers("/pitch", {1e20f})},
        {"split yaw NaN", numbers("/yaw", {nan})},
        {"genelec x", numbers("/euler_x", {-inf})},
        {"genelec z", numbers("/euler_z", {400})},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(HeadPoseMath::decode(c.message, F::automatic, split).has_value()) << c.name;
        EXPECT_EQ(split, HeadPose{}) << c.name << " left the split record as it was";
    }
    // The limits themselves and any finite yaw still pass.
    expectPose(HeadPoseMath::decode(numbers("/ypr", {-3e38f, 360, -360}), F::automatic, split),
               {HeadPoseMath::wrap180(3e38f), 360, -360});
    expectPose(HeadPoseMath::decode(numbers("/yaw", {1e30f}), F::automatic, split),
               {HeadPoseMath::wrap180(-1e30f), 0, 0});
}

TEST(HeadPoseMath, GenelecAndZeroing) {
    // Pitch from x: 180 gives 0, 170 gives 10, -170 gives -10, 0 gives 90 and -1 gives -90.
    const std::vector<std::pair<float, float>> pitchOfX{{180, 0}, {170, 10}, {-170, -10}, {0, 90}, {-1, -90}};
    for (const auto& [x, pitch] : pitchOfX) EXPECT_FLOAT_EQ(HeadPoseMath::fromGenelec(x, 0, 0).pitch, pitch) << x;
    // y is wrapped into yaw (190 becomes -170) and z is negated into roll.
    expectPose(HeadPoseMath::fromGenelec(180, 190, 15), {-170, 0, -15});
    // zeroed subtracts the reference and wraps only yaw: 170 - (-170) = 340 becomes -20. Pitch -80
    // - 30 = -110 and roll 170 - (-30) = 200 are left unwrapped.
    expectPose(HeadPoseMath::zeroed({170, 0, 0}, {-170, 0, 0}), {-20, 0, 0});
    expectPose(HeadPoseMath::zeroed({-20, 3, 4}, {-20, 3, 4}), {0, 0, 0});
    expectPose(HeadPoseMath::zeroed({0, -80, 170}, {0, 30, -30}), {0, -110, 200});
}

TEST(HeadPoseMath, DecodeByAddressAndFormat) {
    struct Case {
        OSCMessage message;
        F format;
        std::optional<HeadPose> expected;
    };
    // Integer arguments are accepted and a fourth, non-numeric argument is ignored, but a string
    // among the first three refuses the message.
    const OSCMessage mixed{"/ypr", {OSCArg::int32(30), OSCArg::int32(-10), OSCArg::int32(5), OSCArg::string("x")}};
    // Under F::ypr even /nxosc/xyz decodes as yaw, pitch, roll; F::genelec refuses /ypr, and
    // /SceneRotator addresses need automatic or sceneRotator. Addresses are case sensitive, and a
    // quaternion with three values is refused.
    const std::vector<Case> cases{
        {numbers("/ypr", {30, -10, 5}), F::automatic, HeadPose{-30, -10, 5}},
        {numbers("/nxosc/xyz", {30, -10, 5}), F::ypr, HeadPose{-30, -10, 5}},
        {numbers("/orientation", {200, 0, 0}), F::automatic, HeadPose{160, 0, 0}},
        {mixed, F::automatic, HeadPose{-30, -10, 5}},
        {numbers("/ypr", {30, -10, 5}), F::genelec, std::nullopt},
        {numbers("/ypr", {30, -10}), F::automatic, std::nullopt},
        {{"/ypr", {OSCArg::float32(1), OSCArg::float32(2), OSCArg::string("3")}}, F::automatic, std::nullopt},
        {numbers("/SceneRotator/ypr", {30, 1, 2}), F::automatic, HeadPose{30, 1, 2}},
        {numbers("/SceneRotator/ypr", {30, 1, 2}), F::ypr, std::nullopt},
        {numbers("/quaternion", {1, 0, 0, 0}), F::quaternion, HeadPose{0, 0, 0}},
        {numbers("/quaternion", {1, 0, 0, 0}), F::sceneRotator, std::nullopt},
        {numbers("/nxosc/quaternion", {1, 0, 0}), F::automatic, std::nullopt},
        {numbers("/SceneRotator/quaternions", {1, 0, 0, 0}), F::sceneRotator, HeadPose{0, 0, 0}},
        {numbers("/SceneRotator/quaternions", {1, 0, 0, 0}), F::ypr, std::nullopt},
        {numbers("/YPR", {30, -10, 5}), F::automatic, std::nullopt},
        {numbers("/FENTO/volume", {1, 2, 3}), F::automatic, std::nullopt},
    };
    for (const auto& c : cases) {
        HeadPose split{};
        const auto pose = HeadPoseMath::decode(c.message, c.format, split);
        EXPECT_EQ(pose, c.expected) << c.message.address << " as " << platform::toString(c.format);
        // Whole-pose messages must never touch the split record.
        EXPECT_EQ(split, HeadPose{});
    }
}

TEST(HeadPoseMath, SingleAxisMessagesAccumulateInTheSplitRecord) {
    HeadPose split{};
    // Each single-axis message returns the pose gathered so far. The stored yaw is already
    // negated, which is why split ends as -10, 4, 0.
    expectPose(HeadPoseMath::decode(numbers("/yaw", {10}), F::supperwareSplit, split), {-10, 0, 0});
    expectPose(HeadPoseMath::decode(numbers("/pitch", {4}), F::supperwareSplit, split), {-10, 4, 0});
    EXPECT_FALSE(HeadPoseMath::decode(numbers("/roll", {4}), F::genelec, split));
    EXPECT_FALSE(HeadPoseMath::decode({"/roll", {}}, F::automatic, split));
    EXPECT_EQ(split, (HeadPose{-10, 4, 0}));

    HeadPose genelec{};
    // The /euler_* record stores the raw values (190, 175, 15) and converts the whole record on
    // every message. With x still 0, the first message reads pitch 90.
    expectPose(HeadPoseMath::decode(numbers("/euler_y", {190}), F::genelec, genelec), {-170, 90, 0});
    expectPose(HeadPoseMath::decode(numbers("/euler_x", {175}), F::genelec, genelec), {-170, 5, 0});
    expectPose(HeadPoseMath::decode(numbers("/euler_z", {15}), F::automatic, genelec), {-170, 5, -15});
    EXPECT_EQ(genelec, (HeadPose{190, 175, 15}));
    // An /euler_* message is refused under supperwareSplit even though automatic accepted it.
    EXPECT_FALSE(HeadPoseMath::decode(numbers("/euler_z", {15}), F::supperwareSplit, genelec));
}

}  // namespace
}  // namespace zevro
