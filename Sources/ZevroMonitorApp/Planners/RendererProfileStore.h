#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZevroMonitorApp/Model/RendererProfile.h"

namespace zevro {

/// The renderer (downmix) profiles, persisted as "renderer-profiles.json"
/// beside the routing configuration. The two factory profiles always exist,
/// first, and can be neither renamed, deleted nor changed. Every successful
/// change is written at once; a failed write keeps the change in memory.
class RendererProfileStore final {
public:
    static constexpr std::string_view defaultFactoryName = "Dolby Direct LFE";
    static constexpr std::string_view splitFactoryName = "Dolby Split LFE";
    static constexpr std::array<std::string_view, 2> factoryNames{defaultFactoryName, splitFactoryName};
    static constexpr std::string_view fileName = "renderer-profiles.json";

    /// The application's store at `fileURL()`, loaded on first use.
    static RendererProfileStore& shared();
    /// "renderer-profiles.json" in the configuration-folder override when
    /// set, else in "FENTO Rovoruv" of Application Support.
    static std::filesystem::path fileURL();

    static RendererProfile factoryDirect();
    static RendererProfile factorySplit();

    /// A store over `file`, loaded now (the shared store is the one the
    /// application uses; other instances serve isolated runs).
    explicit RendererProfileStore(std::filesystem::path file);
    RendererProfileStore(const RendererProfileStore&) = delete;
    RendererProfileStore& operator=(const RendererProfileStore&) = delete;

    std::vector<RendererProfile> profiles() const;
    std::vector<std::string> names() const;
    std::optional<RendererProfile> profile(std::string_view name) const;
    /// The profiles by name, the copy a routing snapshot carries.
    std::map<std::string, RendererProfile> profilesByName() const;

    /// Adds or replaces by name; a factory profile only unchanged.
    bool save(const RendererProfile& profile);
    bool rename(std::string_view oldName, std::string_view newName);
    bool deleteProfile(std::string_view name);
    /// Clears the overrides, factory profiles included.
    bool resetToDolbyDefault(std::string_view name);

    const std::filesystem::path& file() const { return file_; }

private:
    /// What reading found; a file that could not be read is never written over.
    enum class FileState { absent, loaded, undecodable, unreadable };

    void load();
    bool writeLocked();
    std::vector<RendererProfile>::iterator findLocked(std::string_view name);

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::vector<RendererProfile> profiles_;
    FileState fileState_ = FileState::absent;
};

}  // namespace zevro
