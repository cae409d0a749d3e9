#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace zevro::platform {

class AtomicWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Replaces `target` with `contents` so that a crash at any moment leaves
/// either the old or the new file, never a torn one: a temporary file is
/// created exclusively beside the target, written, flushed to disk, renamed
/// over the target, and the folder is flushed. The folder is created when
/// missing. Throws AtomicWriteError; the old file is then untouched.
void writeFileAtomically(const std::filesystem::path& target, std::string_view contents);

/// Creates `file`, which must not exist yet, holding `contents` flushed to
/// disk. Throws AtomicWriteError; nothing is then left at `file`.
void writeNewFileDurably(const std::filesystem::path& file, std::string_view contents);

/// Moves `file` aside to "<stem>.<tag>[-N]<ext>" in the same folder without
/// ever overwriting an existing file; returns the new path. Throws
/// AtomicWriteError when it cannot.
std::filesystem::path moveAside(const std::filesystem::path& file, std::string_view tag);

/// Moves `file` aside to "<file name><suffix>[-N]" in the same folder, never
/// overwriting; returns the new path. Throws AtomicWriteError when it cannot.
std::filesystem::path moveAsideWithSuffix(const std::filesystem::path& file, std::string_view suffix);

}  // namespace zevro::platform
