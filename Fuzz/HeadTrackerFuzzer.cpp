// Any bytes as one head-tracker datagram, decoded under every format: a
// pose or nothing, never a crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Platform/Foundation/EnumTable.h"
#include "ZevroMonitorApp/Remote/HeadPoseMath.h"
#include "ZevroMonitorApp/Remote/OSC.h"

using namespace zevro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto messages = OSC::parse(std::span{data, size});
    for (const HeadTrackerFormat format : platform::allCases<HeadTrackerFormat>()) {
        HeadPose split{};
        for (const auto& message : messages) (void)HeadPoseMath::decode(message, format, split);
    }
    return 0;
}
