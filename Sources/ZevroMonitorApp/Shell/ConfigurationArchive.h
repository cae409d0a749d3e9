#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Defaults/DefaultsValue.h"
#include "Platform/Foundation/Base64.h"
#include "ZevroMonitorApp/Scenes/Scene.h"

namespace zevro {

/// A version backup, and the payload of a scheduled restore: the scene of
/// the whole setup and the application's preferences as a binary property
/// list.
struct ConfigurationArchive {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    Scene scene;
    platform::Bytes preferences;

    bool operator==(const ConfigurationArchive&) const = default;

    /// Pretty-printed JSON with keys sorted at every level: "preferences"
    /// (Base64), "scene" (its "savedAt" a number of seconds since
    /// 2001-01-01 00:00:00 UTC, unlike scene files) and "version". Throws
    /// platform::JsonShapeError for a value JSON cannot express.
    std::string encode() const;
    /// Throws platform::JsonShapeError (or the parser's error) for text that
    /// is not such an object. The version is not checked here.
    static ConfigurationArchive decode(std::string_view text);

    /// Preferences as a binary property list.
    static platform::Bytes serializePreferences(const platform::DefaultsDictionary& preferences);
    /// Reads a property list of any form; none when its root is not a
    /// dictionary. Throws std::runtime_error with the reader's description
    /// when it cannot be read.
    static std::optional<platform::DefaultsDictionary> deserializePreferences(const platform::Bytes& data);
};

}  // namespace zevro
