/*
 * Converts a RoutingConfig to and from the text of its file. Parse failures from the library are
 * turned into platform::JsonShapeError, so callers deal with one exception type.
 */
#include "ZevroMonitorApp/Model/RoutingConfigFile.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

std::string RoutingConfigFile::encode(const RoutingConfig& config) {
    const nlohmann::json document = config;  // objects keep their keys sorted
    return platform::json_access::textForWriting(document);
}

RoutingConfig RoutingConfigFile::decode(std::string_view text) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        // The library's message is kept after a prefix that names the document.
        throw platform::JsonShapeError(std::string("routing configuration: ") + error.what());
    }
    return platform::json_access::asRecord<RoutingConfig>(document, "routing configuration");
}

}  // namespace zevro
