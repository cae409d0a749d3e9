/*
 * Builds the store's errors: a SceneStoreError carries its code, the refused name (empty for
 * invalidName) and the message, while SceneNotFoundError sets its what() and its PlatformError
 * from one shared text.
 */
#include "ZevroMonitorApp/Scenes/SceneStoreError.h"

namespace zevro {

SceneStoreError::SceneStoreError(Code code, std::string name, const std::string& message)
    : std::runtime_error(message), code_(code), name_(std::move(name)) {}

SceneStoreError SceneStoreError::nameAlreadyExists(std::string normalizedName) {
    const std::string message = "A scene named \"" + normalizedName + "\" already exists";
    // The message is built before normalizedName is moved into the error; after the move that
    // string can no longer be relied on.
    return SceneStoreError(Code::nameAlreadyExists, std::move(normalizedName), message);
}

SceneStoreError SceneStoreError::invalidName() { return SceneStoreError(Code::invalidName, {}, "Invalid scene name"); }

SceneNotFoundError::SceneNotFoundError(const std::string& requestedName)
    : std::runtime_error("Scene not found: " + requestedName),
      error_{"SceneStore", 404, "Scene not found: " + requestedName} {}

}  // namespace zevro
