#pragma once

#include <stdexcept>
#include <string>

#include "Platform/Foundation/PlatformError.h"

namespace zevro {

/// A name the scene store refuses.
class SceneStoreError : public std::runtime_error {
public:
    enum class Code { nameAlreadyExists, invalidName };

    /// Another scene already has `normalizedName`.
    static SceneStoreError nameAlreadyExists(std::string normalizedName);
    static SceneStoreError invalidName();

    Code code() const { return code_; }
    /// The refused name for nameAlreadyExists, else empty.
    const std::string& name() const { return name_; }

    bool operator==(const SceneStoreError& other) const { return code_ == other.code_ && name_ == other.name_; }

private:
    SceneStoreError(Code code, std::string name, const std::string& message);

    Code code_;
    std::string name_;
};

/// No scene has the name: domain "SceneStore", code 404, "Scene not found: "
/// and the name as the caller gave it.
class SceneNotFoundError : public std::runtime_error {
public:
    explicit SceneNotFoundError(const std::string& requestedName);

    const platform::PlatformError& error() const { return error_; }

private:
    platform::PlatformError error_;
};

}  // namespace zevro
