#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/PlatformError.h"
#include "ZevroMonitorApp/Shell/ConfigurationArchive.h"

namespace zevro {

/// Why a restore could not be decoded, scheduled or applied. Refusals of
/// the restore itself are in the domain "FENTO.ConfigurationRestore" with
/// code 1; failures of the file system or of a decoder keep their own
/// description.
class ConfigurationRestoreError : public std::runtime_error {
public:
    explicit ConfigurationRestoreError(platform::PlatformError error,
                                       std::optional<std::filesystem::path> setAside = std::nullopt,
                                       bool pendingRetained = true);

    const platform::PlatformError& error() const { return error_; }
    /// Where a pending restore that can never be applied was moved, so the
    /// next launch is not refused again; none when it stays for a retry.
    const std::optional<std::filesystem::path>& setAside() const { return setAside_; }
    /// Whether a pending restore stays for the next launch; false when there
    /// is none to keep (the configuration folder itself is unusable).
    bool pendingRetained() const { return pendingRetained_ && !setAside_; }

private:
    platform::PlatformError error_;
    std::optional<std::filesystem::path> setAside_;
    bool pendingRetained_ = true;
};

/// Restoring a version backup at the next launch: the pending file beside
/// "routing.json" is applied before anything reads the configuration.
namespace ConfigurationRestore {

inline constexpr std::string_view pendingFileName = "configuration-pending-restore.json";
inline constexpr std::size_t maxArchiveBytes = 33'554'432;
inline constexpr std::string_view errorDomain = "FENTO.ConfigurationRestore";
/// Failures passed on from the file system and the decoders.
inline constexpr std::string_view underlyingErrorDomain = "zevro.ConfigurationRestore.underlying";
inline constexpr std::string_view volumeKey = "configuration.volumeDB";

inline constexpr std::string_view tooLargeMessage = "Backup exceeds 32 MB";
inline constexpr std::string_view malformedMessage = "Unsupported or malformed configuration backup";
inline constexpr std::string_view notRegularMessage = "The routing destination is not a regular file";
inline constexpr std::string_view preferencesNotSavedMessage = "Restored preferences could not be saved";

/// An error of this domain, code 1.
ConfigurationRestoreError failure(std::string_view message);

struct Decoded {
    ConfigurationArchive archive;
    platform::DefaultsDictionary preferences;
};
/// Checks and decodes the bytes of an archive: at most `maxArchiveBytes`,
/// version 1, a finite volume, preferences a dictionary. Throws
/// ConfigurationRestoreError.
Decoded decode(std::string_view bytes);

/// The pending file beside `routing`.
std::filesystem::path pendingFile(const std::filesystem::path& routing);

/// File operations a test replaces to make them fail.
struct FileOperations {
    std::function<void(const std::filesystem::path&)> removePendingFile;
};

/// Applies the pending restore beside `routing`, when there is one: writes
/// the archive's routing to `routing`, replaces the persistent domain
/// `domain` of `defaults` with the archive's preferences (keeping the
/// current "SU" keys and the preferences migration marker, volume clamped to
/// -120…+12 dB) and deletes the pending
/// file. A failure after the first write puts the previous routing file and
/// domain back. A pending file that can never be applied (too large,
/// malformed, wrong version, no regular file at `routing`) is moved aside as
/// "configuration-pending-restore.rejected-<time>.json"; any other failure
/// leaves it for the next launch. A configuration folder that is not a
/// folder fails with a description of it. Throws ConfigurationRestoreError.
void applyPending(const std::filesystem::path& routing, platform::UserDefaults& defaults, std::string_view domain,
                  const FileOperations& operations = {});

/// Copies the chosen backup's bytes unchanged to the pending file beside
/// `routing` (owner-only permissions). Throws ConfigurationRestoreError.
void schedule(std::string_view archiveBytes, const std::filesystem::path& routing);
/// Deletes the pending file; throws ConfigurationRestoreError when there is
/// none or it cannot be deleted.
void cancel(const std::filesystem::path& routing);
/// Reads a backup file for scheduling: refused when larger than the limit,
/// before reading it. Throws ConfigurationRestoreError.
std::string readArchiveFile(const std::filesystem::path& file);

}  // namespace ConfigurationRestore
}  // namespace zevro
