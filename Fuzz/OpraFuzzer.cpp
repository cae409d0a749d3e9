// Any bytes as an OPRA snapshot: entries, or the parser's own refusal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ZevroMonitorApp/Headphones/OpraParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        (void)zevro::OpraParser::parse(text);
    } catch (const zevro::OpraParser::ParseError&) {
    }
    return 0;
}
