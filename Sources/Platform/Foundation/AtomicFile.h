#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zevro::platform {

class AtomicWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Who may read the file an atomic write leaves.
enum class NewFileMode {
    everyoneReads,  ///< 0644 when new; a replaced file keeps its permissions
    ownerOnly,      ///< 0600 from creation on, whatever the replaced file had: private data
};

/// Replaces `target` with `contents` so that a crash at any moment leaves
/// either the old or the new file, never a torn one: a temporary file is
/// created exclusively beside the target, written, flushed to disk, renamed
/// over the target, and the folder is flushed. A target that is a symbolic
/// link is written through to the file it points to; the link stays. The
/// folder is created when missing. Throws AtomicWriteError; the old file is
/// then untouched, except when only the final folder flush failed: the new
/// contents are then in place but not known to be on disk.
void writeFileAtomically(const std::filesystem::path& target, std::string_view contents,
                         NewFileMode newFileMode = NewFileMode::everyoneReads);

/// Creates `file`, which must not exist yet, holding `contents` flushed to
/// disk. Throws AtomicWriteError; nothing is then left at `file`.
void writeNewFileDurably(const std::filesystem::path& file, std::string_view contents);

/// Moves `file` aside to "<stem>.<tag>[-N]<ext>" in the same folder without
/// ever overwriting an existing file; returns the new path. Throws
/// AtomicWriteError when it cannot.
std::filesystem::path moveAside(const std::filesystem::path& file, std::string_view tag);

/// The mkstemp pattern of temporaries beside `target`: "<folder>/.<name>.XXXXXX".
std::string temporaryPatternBeside(const std::filesystem::path& target);

/// Takes the lock a writer holds on its temporary (file or folder) for as
/// long as the temporary exists, so `removeStaleTemporaries` leaves it alone.
/// False when the temporary was removed before the lock was taken: the
/// writer then makes a new one.
bool lockTemporary(int fd);

/// A file beside `target` named like `temporaryPatternBeside(target)`,
/// created exclusively, holding `contents` flushed to disk and locked (so
/// `removeStaleTemporaries` leaves it alone) until it is published or
/// destroyed; destroyed unpublished, it is removed. For stores that publish
/// a file under a name of their choosing. Throws AtomicWriteError.
class DurableTemporary {
public:
    DurableTemporary(const std::filesystem::path& target, std::string_view contents, unsigned mode = 0644);
    ~DurableTemporary();
    DurableTemporary(const DurableTemporary&) = delete;
    DurableTemporary& operator=(const DurableTemporary&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// Renames it over `to` in one step and flushes the folder; throws
    /// AtomicWriteError (after the rename only when the flush failed).
    void replace(const std::filesystem::path& to);
    /// Renames it to `to` only when nothing is there (std::system_error with
    /// EEXIST otherwise) and flushes the folder.
    void publishWithoutReplacing(const std::filesystem::path& to);

private:
    std::filesystem::path path_;
    int lockHolder_ = -1;
};

/// Removes what interrupted writers left beside `target`: files and folders
/// named like `temporaryPatternBeside(target)` that no live writer holds
/// locked. Returns how many were removed; never throws.
std::size_t removeStaleTemporaries(const std::filesystem::path& target);

/// The same for every target in `folder` whose file name `isTarget` accepts,
/// for stores that write many files of their own in one folder.
std::size_t removeStaleTemporariesIn(const std::filesystem::path& folder,
                                     const std::function<bool(std::string_view name)>& isTarget);

/// Moves `file` aside to "<file name><suffix>[-N]" in the same folder, never
/// overwriting; returns the new path. Throws AtomicWriteError when it cannot.
std::filesystem::path moveAsideWithSuffix(const std::filesystem::path& file, std::string_view suffix);

}  // namespace zevro::platform
