// Any bytes as a preferences file, read the way a domain loads it: refused
// with a decoding error, or values that write and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Platform/Defaults/DefaultsValue.h"
#include "Platform/Foundation/JsonAccess.h"

using namespace zevro::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DefaultsDictionary values;
    try {
        values = defaultsFromJson(nlohmann::json::parse(text));
    } catch (const nlohmann::json::exception&) {
        return 0;
    } catch (const DefaultsFormatError&) {
        return 0;
    }
    // Texts, not values, are compared: NaN never equals itself.
    const std::string written = json_access::textForWriting(defaultsToJson(values));
    const DefaultsDictionary again = defaultsFromJson(nlohmann::json::parse(written));
    if (json_access::textForWriting(defaultsToJson(again)) != written) std::abort();
    return 0;
}
