/*
 * Builds a status-domain error whose description names the domain and the code; for example,
 * status -50 ends in "error -50.)".
 */
#include "Platform/Foundation/PlatformError.h"

namespace zevro::platform {

PlatformError PlatformError::fromStatus(std::int32_t status) {
    return PlatformError{kOSStatusErrorDomain, status,
                         "The operation couldn't be completed. (" + std::string(kOSStatusErrorDomain) + " error " +
                             std::to_string(status) + ".)"};
}

}  // namespace zevro::platform
