#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Defaults/DefaultsValue.h"

namespace zevro::platform {

/// The values of one preferences file, shared by every store open on that
/// file in this process (whatever path reached it). Loaded on first use;
/// every change is written on its own shortly after (DefaultsAutosave), and
/// at once on `synchronize()`. Content that cannot be decoded is moved aside
/// and the domain starts empty. A file that cannot be read (an I/O error),
/// or that cannot be moved aside, stays where it is: the domain then starts
/// empty and never writes, so the file is not overwritten.
class PersistentDomain : public std::enable_shared_from_this<PersistentDomain> {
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
    /// Called after a change, without the lock held.
    void changed();

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    DefaultsDictionary values_;
    bool exists_ = false;
    bool dirty_ = false;
    bool writable_ = true;
    // Changes so far; a write clears `dirty_` only when none came in meanwhile.
    std::uint64_t generation_ = 0;
    // One write at a time, made outside `mutex_` so readers never wait on the disk.
    std::mutex writeMutex_;
};

}  // namespace zevro::platform
