/*
 * Decodes and checks configuration archives, stores one as a pending file beside the routing file,
 * and applies that pending file at launch. applyPending reads and decodes the pending file, takes
 * a copy of the current routing bytes and persistent defaults domain, then writes the routing,
 * replaces the domain and deletes the pending file. If anything fails after the first write, a
 * roll-back puts both copies back and rethrows. Errors are ConfigurationRestoreError: refusals
 * built by failure use errorDomain code 1, and passed-on file system or decoder text uses
 * underlyingErrorDomain. A pending file that can never apply is moved aside by reject, so later
 * launches are not refused again.
 */
#include "ZevroMonitorApp/Shell/ConfigurationRestore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/FileAccess.h"
#include "Platform/Foundation/ISO8601Date.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"

namespace zevro {
namespace fs = std::filesystem;

// The runtime_error message is the localized description, so what() and
// error().localizedDescription give the same text.
ConfigurationRestoreError::ConfigurationRestoreError(platform::PlatformError error,
                                                     std::optional<fs::path> setAside, bool pendingRetained)
    : std::runtime_error(error.localizedDescription),
      error_(std::move(error)),
      setAside_(std::move(setAside)),
      pendingRetained_(pendingRetained) {}

namespace ConfigurationRestore {
namespace {

// Keeps the file system's or decoder's own text; code is 0 unless the caller has an errno-style
// value to pass on.
ConfigurationRestoreError passedOn(std::string description, int code = 0) {
    return ConfigurationRestoreError(platform::PlatformError{std::string(underlyingErrorDomain), code, std::move(description)});
}

// Only an over-limit file becomes the tooLargeMessage refusal; every other failed read passes on
// the reader's problem text and error code.
ConfigurationRestoreError fromReadResult(const platform::FileReadResult& read) {
    if (read.status == platform::FileReadStatus::tooLarge) return failure(tooLargeMessage);
    return passedOn(read.problem, read.errorCode);
}

// Only these two statuses count as permanent; a missing file or an I/O error leaves the pending
// file for a retry.
bool isPermanent(const platform::FileReadResult& read) {
    return read.status == platform::FileReadStatus::tooLarge || read.status == platform::FileReadStatus::notRegularFile;
}

/// Moves a pending file that can never be applied out of the way and
/// names it in the error; when even that fails it stays.
[[noreturn]] void reject(const fs::path& pending, const ConfigurationRestoreError& error) {
    // The ConfigurationRestoreError thrown inside the try is not caught by the AtomicWriteError
    // handler, so it leaves with setAside filled. Only a failed move rethrows the original error,
    // whose empty setAside means pendingRetained() is true.
    try {
        const fs::path aside =
            platform::moveAside(pending, "rejected-" + platform::iso8601BasicString(std::chrono::system_clock::now()));
        throw ConfigurationRestoreError(error.error(), aside);
    } catch (const platform::AtomicWriteError&) {
        throw error;
    }
}

void removeFile(const fs::path& file) {
    std::error_code error;
    // fs::remove returns false with no error code when the file does not exist; that case is
    // reported as ENOENT, so cancelling with nothing scheduled fails.
    if (!fs::remove(file, error)) {
        throw passedOn("cannot delete " + file.string() + ": " +
                           (error ? error.message() : std::string("No such file or directory")),
                       error ? error.value() : ENOENT);
    }
}

/// The nearest existing path at or above `folder` when it is something
/// other than a folder: no configuration, and so no pending restore, can be
/// under it.
std::optional<fs::path> blockedBy(const fs::path& folder) {
    // The first existing path, walking upward, decides. For /a/b/c where /a is a file, /a/b/c and
    // /a/b are missing and /a exists as a non-directory, so /a is returned. The walk stops at the
    // root, where parent_path equals the path.
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        std::error_code error;
        const fs::file_status status = fs::status(at, error);
        if (fs::exists(status)) return fs::is_directory(status) ? std::nullopt : std::optional<fs::path>(at);
        if (at == at.parent_path()) break;
    }
    return std::nullopt;
}

platform::DefaultsDictionary restoredDomain(const Decoded& decoded,
                                            const std::optional<platform::DefaultsDictionary>& previous) {
    // The updater's keys and the migration marker describe this computer,
    // not the configuration: without the marker the one-time migration of
    // the old preferences would run again over the restored ones.
    const auto isMachineKey = [](const std::string& key) {
        return key.starts_with("SU") || key == AppDefaults::migratedMarkerKey;
    };
    platform::DefaultsDictionary domain;
    // Machine keys carried in the archive are dropped, and the current ones from previous are
    // copied back in below.
    for (const auto& [key, value] : decoded.preferences) {
        if (!isMachineKey(key)) domain.emplace(key, value);
    }
    if (previous) {
        for (const auto& [key, value] : *previous) {
            if (isMachineKey(key)) domain.emplace(key, value);
        }
    }
    // decode already refused a non-finite volume, so the clamp sees a finite value: 20 becomes 12
    // and -200 becomes -120. insert_or_assign overrides any volume key that came with the
    // preferences.
    const float volume = std::clamp(decoded.archive.scene.volumeDB, -120.0f, 12.0f);
    domain.insert_or_assign(std::string(volumeKey), platform::DefaultsValue(static_cast<double>(volume)));
    return domain;
}

}  // namespace

ConfigurationRestoreError failure(std::string_view message) {
    return ConfigurationRestoreError(platform::PlatformError{std::string(errorDomain), 1, std::string(message)});
}

Decoded decode(std::string_view bytes) {
    // The check runs before any parsing; exactly maxArchiveBytes is still accepted.
    if (bytes.size() > maxArchiveBytes) throw failure(tooLargeMessage);
    Decoded decoded;
    try {
        decoded.archive = ConfigurationArchive::decode(bytes);
    } catch (const std::exception& error) {
        throw passedOn(error.what());
    }
    // Any version other than the current one is refused, older ones included. A NaN volume must be
    // caught here, because std::clamp would pass it through unchanged.
    if (decoded.archive.version != ConfigurationArchive::currentVersion ||
        !std::isfinite(decoded.archive.scene.volumeDB)) {
        throw failure(malformedMessage);
    }
    std::optional<platform::DefaultsDictionary> preferences;
    try {
        preferences = ConfigurationArchive::deserializePreferences(decoded.archive.preferences);
    } catch (const std::exception& error) {
        throw passedOn(error.what());
    }
    // An empty result means the preferences did not form a dictionary.
    if (!preferences) throw failure(malformedMessage);
    decoded.preferences = std::move(*preferences);
    return decoded;
}

fs::path pendingFile(const fs::path& routing) { return routing.parent_path() / pendingFileName; }

std::string readArchiveFile(const fs::path& file) {
    // The limit is checked before reading, so a huge file is never loaded.
    platform::FileReadResult read = platform::readRegularFile(file, maxArchiveBytes);
    if (!read.ok()) throw fromReadResult(read);
    return std::move(read.contents);
}

void applyPending(const fs::path& routing, platform::UserDefaults& defaults, std::string_view domain,
                  const FileOperations& operations) {
    const fs::path pending = pendingFile(routing);
    if (const auto blocker = blockedBy(pending.parent_path())) {
        // The wording depends on whether the folder itself is the file or one of its ancestors is.
        const std::string what = *blocker == pending.parent_path()
                                     ? "The configuration folder " + blocker->string() + " is a file, not a folder"
                                     : "The configuration folder " + pending.parent_path().string() +
                                           " cannot exist: " + blocker->string() + " is a file, not a folder";
        // pendingRetained is false: nothing can sit under a folder that cannot exist, so there is
        // nothing to keep for a retry.
        throw ConfigurationRestoreError(platform::PlatformError{std::string(errorDomain), 1, what}, std::nullopt, false);
    }
    platform::removeStaleTemporaries(pending);  // left by a schedule that was killed
    platform::FileReadResult read = platform::readRegularFile(pending, maxArchiveBytes);
    // With no pending file this is an ordinary launch, and there is nothing to do.
    if (read.status == platform::FileReadStatus::missing) return;
    if (!read.ok()) {
        // reject never returns, so the throw below runs only for failures a retry might clear.
        if (isPermanent(read)) reject(pending, fromReadResult(read));
        throw fromReadResult(read);
    }

    Decoded decoded;
    try {
        decoded = decode(read.contents);
    } catch (const ConfigurationRestoreError& error) {
        // Content that does not decode never will: set it aside.
        reject(pending, error);
    }

    std::optional<std::string> previousRouting;
    std::error_code error;
    // symlink_status counts a dangling link as existing. fs::status then follows the link, so a
    // link to a regular file is accepted, while a dangling link or a link to a folder rejects the
    // pending file.
    if (fs::exists(fs::symlink_status(routing, error))) {
        if (!fs::is_regular_file(fs::status(routing, error))) reject(pending, failure(notRegularMessage));
        // The bytes are kept as they are so the roll-back can write them back exactly.
        platform::FileReadResult current = platform::readRegularFile(routing);
        if (!current.ok()) {
            if (current.status == platform::FileReadStatus::notRegularFile) reject(pending, failure(notRegularMessage));
            throw fromReadResult(current);
        }
        previousRouting = std::move(current.contents);
    }
    // nullopt means the domain does not exist yet; the roll-back then removes it instead of
    // restoring it.
    const std::optional<platform::DefaultsDictionary> previousPreferences = defaults.persistentDomain(domain);

    // Defaults are restored first, then the routing file: either the previous bytes are rewritten
    // atomically, or a routing file the restore created is deleted. The lambda always throws, with
    // cause unless the roll-back itself failed. The pending file is not rejected, so the next
    // launch tries again.
    const auto rollBack = [&](const ConfigurationRestoreError& cause) {
        if (previousPreferences) defaults.setPersistentDomain(*previousPreferences, domain);
        else defaults.removePersistentDomain(domain);
        defaults.synchronize();
        try {
            if (previousRouting) {
                platform::writeFileAtomically(routing, *previousRouting);
            } else if (fs::exists(fs::symlink_status(routing, error))) {
                removeFile(routing);
            }
        } catch (const ConfigurationRestoreError&) {
            throw;
        } catch (const std::exception& rollBackError) {
            throw passedOn(rollBackError.what());
        }
        throw cause;
    };

    try {
        RoutingModel::saveConfig(decoded.archive.scene.routing, routing);
    } catch (const std::exception& writeError) {
        rollBack(passedOn(writeError.what()));
    }
    defaults.setPersistentDomain(restoredDomain(decoded, previousPreferences), domain);
    // A failed synchronize means the new domain may not be on disk, so both writes are undone.
    if (!defaults.synchronize()) rollBack(failure(preferencesNotSavedMessage));
    // The pending file is deleted last. If deletion fails, the restore is undone and the pending
    // file is still there, so the next launch does not start from half-applied state.
    try {
        if (operations.removePendingFile) operations.removePendingFile(pending);
        else removeFile(pending);
    } catch (const ConfigurationRestoreError& removeError) {
        rollBack(removeError);
    } catch (const std::exception& removeError) {
        rollBack(passedOn(removeError.what()));
    }
}

void schedule(std::string_view archiveBytes, const fs::path& routing) {
    try {
        // The bytes are not checked here; restoreBackup reads and decodes them before calling.
        platform::writeFileAtomically(pendingFile(routing), archiveBytes, platform::NewFileMode::ownerOnly);
    } catch (const std::exception& error) {
        throw passedOn(error.what());
    }
}

// Fails through removeFile when nothing is scheduled.
void cancel(const fs::path& routing) { removeFile(pendingFile(routing)); }

}  // namespace ConfigurationRestore
}  // namespace zevro
