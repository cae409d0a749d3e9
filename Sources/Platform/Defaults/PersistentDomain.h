#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Defaults/DefaultsValue.h"

namespace zevro::platform {

/// The values of one preferences file, shared by every store open on that
/// file in this process. Loaded on first use, written when synchronised
/// (the stores synchronise before they let go of it). A file that cannot be read is moved
/// aside and the domain starts empty; when it cannot be moved aside the
/// domain refuses to write, so the unreadable file is never overwritten.
class PersistentDomain {
public:
    /// The one live domain for `file`, loading it when nobody holds it.
    static std::shared_ptr<PersistentDomain> open(const std::filesystem::path& file);

    ~PersistentDomain();
    PersistentDomain(const PersistentDomain&) = delete;
    PersistentDomain& operator=(const PersistentDomain&) = delete;

    const std::filesystem::path& file() const { return file_; }

    std::optional<DefaultsValue> value(std::string_view key) const;
    /// No value removes the key.
    void setValue(std::string_view key, std::optional<DefaultsValue> value);
    /// The whole domain, or none when it does not exist (never written, or removed).
    std::optional<DefaultsDictionary> contents() const;
    void replace(DefaultsDictionary contents);
    void remove();

    /// Writes pending changes (or deletes the file of a removed domain);
    /// false when that failed or the domain may not write.
    bool synchronize();

private:
    explicit PersistentDomain(std::filesystem::path file);
    void load();
    bool writeLocked();

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    DefaultsDictionary values_;
    bool exists_ = false;
    bool dirty_ = false;
    bool writable_ = true;
};

}  // namespace zevro::platform
