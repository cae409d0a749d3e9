/*
 * Uses liblo's oscsend tool as an independent encoder to test OSC::parse against real packets.
 * Every listed type tag outside the accepted ones must yield no messages, and so must NaN, both
 * infinities and the largest finite float. A reference message must decode and re-encode to the
 * same bytes. Each test is skipped when oscsend is not installed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ZevroMonitorApp/Remote/OSC.h"

namespace zevro {
namespace {

// liblo's sender writes the packet to stdout with "-" as its destination:
// a reference encoder for every type tag, including those we refuse.
OSCBytes fromOscsend(const std::string& arguments) {
    OSCBytes bytes;
    // popen runs the command through the shell, so the arguments are split on spaces; if the tool
    // cannot run, the bytes come back empty.
    FILE* pipe = popen(("oscsend - " + arguments).c_str(), "r");
    if (pipe == nullptr) return bytes;
    for (int c; (c = std::fgetc(pipe)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
    pclose(pipe);
    return bytes;
}

class OSCInteropTest : public ::testing::Test {
protected:
    void SetUp() override {
        // command -v exits non-zero when oscsend is not on the path; skipping in SetUp also skips
        // the test body.
        if (std::system("command -v oscsend >/dev/null 2>&1") != 0) GTEST_SKIP() << "oscsend (liblo-tools) not installed";
    }
};

TEST_F(OSCInteropTest, TypesOutsideTheFourAndUnusableFloatsAreRefused) {
    for (const char* arguments : {"/FENTO/main_Volume h 5", "/FENTO/main_Volume d 0.5", "/FENTO/main_mute T",
                                  "/FENTO/main_mute F", "/FENTO/main_mute N", "/FENTO/main_mute I",
                                  "/FENTO/main_mute c x", "/FENTO/main_mute m 0x90403f00", "/FENTO/main_mute S sym",
                                  "/FENTO/main_Volume f nan", "/FENTO/main_Volume f inf",
                                  "/FENTO/main_Volume f -inf", "/FENTO/main_Volume f 3.4028235e38"}) {
        const auto packet = fromOscsend(arguments);
        // An empty packet would let the refusal check below pass trivially, so real encoder output
        // is required first.
        ASSERT_FALSE(packet.empty()) << arguments;
        EXPECT_TRUE(OSC::parse(packet).empty()) << arguments;
    }
}

TEST_F(OSCInteropTest, ReferenceMessagesDecodeAndReencodeIdentically) {
    const auto packet = fromOscsend("/FENTO/inputA_Name ifs -3 0.25 Vocals");
    const auto decoded = OSC::parse(packet);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0], (OSCMessage{"/FENTO/inputA_Name",
                                      {OSCArg::int32(-3), OSCArg::float32(0.25f), OSCArg::string("Vocals")}}));
    // Re-encoding must reproduce oscsend's bytes exactly, padding included.
    EXPECT_EQ(decoded[0].encode(), packet);
    // A text where a level is expected still decodes; the command side ignores it.
    EXPECT_EQ(OSC::parse(fromOscsend("/FENTO/main_Volume s loud")).size(), 1u);
}

}  // namespace
}  // namespace zevro
