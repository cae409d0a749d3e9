/*
 * Checks that a simulated plug-in registered with SimulatedHardware can be found through the
 * system object's bundle-ID translation property, and that its custom properties are answered by
 * closures the test supplies. Each property is keyed by a four-char code and holds a getter
 * closure and a setter closure. The test first adds the plug-in and then drives everything through
 * the AudioHardware calls: translation, presence by scope, size queries, a write that the hardware
 * records, and the refusals.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Foundation/FourCharCode.h"
#include "Platform/HAL/AudioHardware.h"
#include "Platform/HAL/Simulated.h"
#include "Support/SimulatedHardware.h"

namespace zevro::platform::hal {
namespace {

using testing_support::globalAddress;
using testing_support::SimulatedHardware;

// The bundle ID's bytes go in as qualifier data, and `found` receives the answer; the default size
// of 4 is accepted, while the test shows that a size of 2 is refused with kBadPropertySize.
Status translate(const std::string& bundleID, ObjectID& found, std::uint32_t size = 4) {
    return AudioHardware::getQualifiedPropertyData(
        kSystemObject, globalAddress(selector::kTranslateBundleIDToPlugIn),
        {reinterpret_cast<const std::uint8_t*>(bundleID.data()), bundleID.size()}, size, &found);
}

TEST(SimulatedPlugIn, FoundByBundleIDAndAnsweredByCode) {
    SimulatedHardware hardware;
    std::vector<std::uint8_t> stored{1, 2, 3};
    SimulatedPlugIn plugIn{"com.example.driver", {}};
    // Both closures capture `stored` by reference, so a write through the setter is what the next
    // read returns.
    plugIn.properties[fourCC("cust")] = {[&](std::vector<std::uint8_t>& value) {
                                             value = stored;
                                             return Status{0};
                                         },
                                         [&](const std::vector<std::uint8_t>& value) {
                                             stored = value;
                                             return Status{0};
                                         }};
    // The null setter makes the property read-only; writing it later yields kIllegalOperation.
    plugIn.properties[fourCC("read")] = {[](std::vector<std::uint8_t>& value) {
                                             value = {9};
                                             return Status{0};
                                         },
                                         nullptr};
    const ObjectID id = hardware->addPlugIn(plugIn);

    // Seeded with 77 so the checks prove that translation overwrites it, including with
    // kObjectUnknown when no bundle ID matches.
    ObjectID found = 77;
    EXPECT_EQ(translate("com.example.driver", found), 0);
    EXPECT_EQ(found, id);
    EXPECT_EQ(translate("com.example.other", found), 0);
    EXPECT_EQ(found, kObjectUnknown);
    EXPECT_EQ(translate("com.example.driver", found, 2), status::kBadPropertySize);

    const auto custom = globalAddress(fourCC("cust"));
    EXPECT_TRUE(AudioHardware::hasProperty(id, custom));
    EXPECT_FALSE(AudioHardware::hasProperty(id, globalAddress(fourCC("none"))));
    // The same selector in the output scope counts as absent, because the property was registered
    // at the global address only.
    EXPECT_FALSE(AudioHardware::hasProperty(id, {fourCC("cust"), scope::kOutput, 0}));

    std::uint32_t size = 0;
    // The size comes from the getter's current value, which is the three bytes of `stored`.
    EXPECT_EQ(AudioHardware::getPropertyDataSize(id, custom, size), 0);
    EXPECT_EQ(size, 3u);
    const std::vector<std::uint8_t> written{4, 5, 6, 7};
    EXPECT_EQ(AudioHardware::setPropertyData(id, custom, 4, written.data()), 0);
    std::vector<std::uint8_t> read(8, 0);
    // The size is in and out: it goes in as the buffer's capacity of 8 and comes back as 4, the
    // length the setter stored.
    size = 8;
    EXPECT_EQ(AudioHardware::getPropertyData(id, custom, size, read.data()), 0);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(read.begin(), read.begin() + 4), written);
    // Only the successful set so far is recorded, together with the object it targeted.
    ASSERT_EQ(hardware->writes().size(), 1u);
    EXPECT_EQ(hardware->writes()[0].object, id);

    const std::uint8_t byte = 1;
    EXPECT_EQ(AudioHardware::setPropertyData(id, globalAddress(fourCC("read")), 1, &byte), status::kIllegalOperation);
    // The qualified read does not reach the closure property and reports it as unknown, even with
    // an empty qualifier.
    EXPECT_EQ(AudioHardware::getQualifiedPropertyData(id, custom, {}, size, read.data()), status::kUnknownProperty);
}

}  // namespace
}  // namespace zevro::platform::hal
