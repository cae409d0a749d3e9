// Any bytes as one UDP payload, decoded the way the OSC server and the head
// tracker decode it: nothing at all, or messages that encode and decode back
// to themselves, never more than the datagram could hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ZevroMonitorApp/Remote/OSC.h"

using namespace zevro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto messages = OSC::parse(std::span{data, size});
    std::size_t encoded = 0;
    for (const auto& message : messages) encoded += OSC::encodedElementSize(message);
    // Every decoded element came out of the payload (bundles add 4 bytes a message).
    if (encoded > size + 4 * messages.size()) std::abort();
    if (!messages.empty() && OSC::parse(OSC::encodeBundle(messages)) != messages) std::abort();
    return 0;
}
