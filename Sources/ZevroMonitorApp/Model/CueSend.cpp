/*
 * Normalises a list of cue sends to exactly four entries and converts single sends to and from
 * JSON.
 */
#include "ZevroMonitorApp/Model/CueSend.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"

namespace zevro {

std::array<CueSend, 4> CueSend::normalizedSends(const std::vector<CueSend>& sends) {
    std::array<CueSend, 4> result = defaultSends();
    // At most four sends are copied. Two sends are followed by two defaults; of six, only the
    // first four are kept.
    std::copy_n(sends.begin(), std::min(sends.size(), result.size()), result.begin());
    return result;
}

void to_json(nlohmann::json& j, const CueSend& send) {
    j = nlohmann::json{{"on", send.on}, {"levelDB", platform::json_access::floatForWriting(send.levelDB, "levelDB")}};
}

void from_json(const nlohmann::json& j, CueSend& send) {
    using namespace platform::json_access;
    // The send is assigned only after both required keys have been read.
    CueSend s;
    s.on = requireBool(j, "on");
    s.levelDB = requireFloat(j, "levelDB");
    send = s;
}

}  // namespace zevro
