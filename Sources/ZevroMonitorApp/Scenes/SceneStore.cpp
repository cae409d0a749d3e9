/*
 * Keeps scenes as JSON files in one folder and finds each scene by the name stored inside its
 * file, not by the file's name. Every lookup lists the ".json" entries, decodes each one quietly
 * and compares normalised names. The file at the hash-derived canonical path is preferred, and the
 * others follow in composed file-name order. Writes go through a durable temporary inside the
 * folder, which is either published at the canonical path or made to replace the preferred file;
 * duplicates are removed afterwards. A separate marker file names the current scene, and rename
 * and remove keep it in step.
 */
#include "ZevroMonitorApp/Scenes/SceneStore.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "Platform/Crypto/SHA256.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/FileAccess.h"
#include "Platform/Foundation/JsonAccess.h"
#include "Platform/Text/UnicodeText.h"

namespace zevro {
namespace fs = std::filesystem;
namespace {

// Marker file for the current scene; list also clears stale temporaries left beside it.
constexpr const char* kCurrentFileName = "current.txt";

Scene decodeSceneFile(const fs::path& file) {
    // Reads at most kMaximumSceneFileBytes, so an oversized or non-regular file throws here before
    // any parsing.
    const std::string text = platform::readRegularFileOrThrow(file, SceneStore::kMaximumSceneFileBytes);
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        throw platform::JsonShapeError(file.filename().string() + ": " + error.what());
    }
    // Sits outside the try, so a decoding error from asRecord reaches the caller unchanged.
    return platform::json_access::asRecord<Scene>(document, "scene");
}

// Oversized, unreadable, malformed or badly shaped files all become nullopt, so list and
// matchingFiles skip them instead of failing.
std::optional<Scene> readSceneQuietly(const fs::path& file) {
    try {
        return decodeSceneFile(file);
    } catch (const std::exception&) {
        return std::nullopt;  // not a scene as far as the store is concerned
    }
}

// Entries whose extension is exactly "json"; none when the folder cannot be listed.
std::vector<fs::path> candidateFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    // The loop stops at the first iteration error, and the check below then drops whatever was
    // already collected.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".json") files.push_back(it->path());
    }
    // A listing that fails partway yields an empty result, never a partial one.
    if (error) return {};
    return files;
}

std::string encodeScene(const Scene& scene) {
    const nlohmann::json document = scene;  // objects keep their keys sorted
    // Two-space indent with non-ASCII kept as UTF-8; invalid UTF-8 in a string is replaced rather
    // than thrown, and a trailing newline ends the file.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool isDotName(std::string_view name) { return name == "." || name == ".."; }

}  // namespace

// Errors from creating the folder are ignored here; they surface as failed reads and writes later.
SceneStore::SceneStore(fs::path directory) : directory_(std::move(directory)) { ensureDirectoryExists(); }

void SceneStore::ensureDirectoryExists() const {
    std::error_code ignored;
    fs::create_directories(directory_, ignored);
}

std::string SceneStore::normalizedName(std::string_view name) {
    return platform::normalizedNFC(platform::trimmingWhitespaceAndNewlines(name));
}

std::string SceneStore::validateName(std::string_view name) {
    const std::string trimmed = platform::trimmingWhitespaceAndNewlines(name);
    // The explicit length of 3 puts the NUL into the rejected set, which a plain literal would end
    // before. For example, " Mix " passes as "Mix", while "a/b", "a:b", "..", and a name that is
    // blank after trimming all throw.
    if (trimmed.empty() || isDotName(trimmed) || trimmed.find_first_of(std::string_view("/:\0", 3)) != std::string::npos) {
        throw SceneStoreError::invalidName();
    }
    return platform::normalizedNFC(trimmed);
}

std::string SceneStore::filename(std::string_view normalizedName) {
    const platform::SHA256Digest digest = platform::sha256(normalizedName);
    // The first 16 digest bytes give 32 hex digits, so the same normalised name always maps to the
    // same file name.
    return platform::lowercaseHex(std::span(digest).first(16)) + ".json";
}

std::string SceneStore::slug(std::string_view name) {
    std::string kept;
    for (char c : name) {
        // Works byte by byte, so every byte of a multi-byte UTF-8 character is dropped. For
        // example, "Café 7.1" keeps "Caf 71".
        const bool asciiLetterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (asciiLetterOrDigit || c == '-' || c == '_' || c == ' ') kept.push_back(c);
    }
    return platform::trimmingWhitespaceAndNewlines(kept);
}

std::vector<fs::path> SceneStore::matchingFiles(std::string_view name) const {
    ensureDirectoryExists();
    const std::string wanted = normalizedName(name);
    // A blank name matches nothing, so load throws not found and remove does nothing.
    if (wanted.empty()) return {};
    const std::string canonical = filename(wanted);

    std::optional<fs::path> atCanonicalPath;
    std::vector<std::pair<std::string, fs::path>> others;  // composed file name, file
    for (const fs::path& file : candidateFiles(directory_)) {
        const std::optional<Scene> scene = readSceneQuietly(file);
        // Names stored with different blanks or composition still match, because both sides are
        // normalised.
        if (!scene || normalizedName(scene->name) != wanted) continue;
        if (file.filename() == canonical) {
            atCanonicalPath = file;
        } else {
            // The sort key is the composed form of the file name, so decomposed and composed
            // spellings order alike.
            others.emplace_back(platform::normalizedNFC(file.filename().string()), file);
        }
    }
    // A stable sort on the byte-wise key keeps directory order for equal keys.
    std::stable_sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<fs::path> result;
    if (atCanonicalPath) result.push_back(*atCanonicalPath);
    for (auto& [key, file] : others) result.push_back(std::move(file));
    return result;
}

fs::path SceneStore::temporaryTarget() const { return directory_ / "scene"; }

std::vector<std::string> SceneStore::list() const {
    ensureDirectoryExists();
    // Clears leftovers of interrupted scene writes before reading.
    platform::removeStaleTemporaries(temporaryTarget());
    // Clears leftovers of interrupted marker writes as well.
    platform::removeStaleTemporaries(directory_ / kCurrentFileName);
    std::vector<std::pair<std::string, std::string>> entries;  // sort key, name
    std::set<std::string> seen;
    for (const fs::path& file : candidateFiles(directory_)) {
        const std::optional<Scene> scene = readSceneQuietly(file);
        if (!scene) continue;
        std::string name = normalizedName(scene->name);
        if (name.empty()) continue;
        // Only the first file met in directory order adds a name; later files with the same
        // normalised name are skipped.
        if (!seen.insert(name).second) continue;
        entries.emplace_back(platform::fileBrowserSortKey(name), std::move(name));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (auto& entry : entries) names.push_back(std::move(entry.second));
    return names;
}

Scene SceneStore::load(std::string_view name) const {
    const std::vector<fs::path> files = matchingFiles(name);
    // The error carries the name as the caller gave it, not normalised.
    if (files.empty()) throw SceneNotFoundError(std::string(name));
    // The file is read again here, so a file changed or removed since matching throws its own read
    // or decode error.
    return decodeSceneFile(files.front());
}

void SceneStore::save(const Scene& scene) const {
    const std::string normalized = normalizedName(scene.name);
    // A blank name skips the lookup and reaches validateName, which throws invalidName.
    const std::vector<fs::path> files = normalized.empty() ? std::vector<fs::path>{} : matchingFiles(normalized);

    std::string nameToStore;
    if (!files.empty()) {
        // Names stored under earlier rules ("/" or ":") may still be updated.
        if (isDotName(normalized) || normalized.find('\0') != std::string::npos) throw SceneStoreError::invalidName();
        nameToStore = normalized;
    } else {
        // New scenes get the full check, including the ban on '/' and ':'.
        nameToStore = validateName(scene.name);
    }

    Scene copy = scene;
    copy.name = nameToStore;
    ensureDirectoryExists();
    const std::string text = encodeScene(copy);  // fails before the disk is touched

    platform::DurableTemporary temporary(temporaryTarget(), text);
    if (files.empty()) {
        // A scene that has no file yet goes to its hash-derived canonical path.
        temporary.publishWithoutReplacing(directory_ / filename(nameToStore));
    } else {
        // The scene keeps its file, even under an older, non-hash name.
        temporary.replace(files.front());
        // Extra copies are removed only after the preferred file was replaced, so a failed replace
        // leaves every file as it was.
        removeAll(std::vector<fs::path>(files.begin() + 1, files.end()));
    }
}

void SceneStore::rename(std::string_view oldName, std::string_view newName) const {
    // The new name is checked first, so an invalid name throws before anything is read.
    const std::string accepted = validateName(newName);
    const std::vector<fs::path> oldFiles = matchingFiles(oldName);
    if (oldFiles.empty()) throw SceneNotFoundError(std::string(oldName));
    const std::string normalizedOld = normalizedName(oldName);

    // For example, "Mix " renamed to "Mix" gives "Mix" on both sides; this skips the clash check
    // that would otherwise find the scene itself.
    const bool sameName = normalizedOld == accepted;  // only blanks or composition change
    if (!sameName && !matchingFiles(accepted).empty()) throw SceneStoreError::nameAlreadyExists(accepted);
    // Reading and encoding both happen before any file is removed or rewritten.
    Scene scene = decodeSceneFile(oldFiles.front());
    scene.name = accepted;
    const std::string text = encodeScene(scene);  // fails before the disk is touched
    // Duplicates go first; the preferred file is then the only one left to carry the new name.
    removeAll(std::vector<fs::path>(oldFiles.begin() + 1, oldFiles.end()));
    // One step renames: the file now holds the new name, so an interruption
    // at any point leaves the scene under one name, never both.
    platform::DurableTemporary temporary(temporaryTarget(), text);
    temporary.replace(oldFiles.front());
    const fs::path canonical = directory_ / filename(accepted);
    if (oldFiles.front() != canonical) {
        try {
            // Moves the file to the new hash name only when nothing is there already.
            platform::renameWithoutReplacing(oldFiles.front(), canonical);
        } catch (const std::system_error&) {
            // Found by the name inside wherever it lies; only the file name is off.
        }
    }
    // The marker moves only if it named the old scene, compared in normalised form.
    if (const auto current = currentName(); current && normalizedName(*current) == normalizedOld) {
        setCurrentName(accepted);
    }
}

void SceneStore::remove(std::string_view name) const {
    const std::vector<fs::path> files = matchingFiles(name);
    // An unknown name is no error and leaves the marker alone.
    if (files.empty()) return;
    removeAll(files);
    // The marker is cleared only after every file is gone; if removeAll throws, it stays.
    if (const auto current = currentName(); current && normalizedName(*current) == normalizedName(name)) {
        setCurrentName(std::nullopt);
    }
}

void SceneStore::removeAll(const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
        std::error_code error;
        // fs::remove returns false without an error when the entry was already absent, so that
        // case also continues.
        if (fs::remove(file, error) || !error) continue;
        std::error_code ignored;
        // On an error, an entry that no longer exists counts as removed; symlink_status makes a
        // dangling link count as present. The first file that remains throws, and later files are
        // not tried.
        if (fs::symlink_status(file, ignored).type() != fs::file_type::not_found) {
            throw std::system_error(error, "cannot remove " + file.string());
        }
    }
}

std::optional<std::string> SceneStore::currentName() const {
    const platform::FileReadResult read =
        platform::readRegularFile(directory_ / kCurrentFileName, kMaximumSceneFileBytes);
    // A missing, oversized or unreadable file, or invalid UTF-8, all give none. The name is not
    // normalised here; callers normalise it when comparing.
    if (!read.ok() || !platform::isValidUTF8(read.contents)) return std::nullopt;
    std::string name = platform::trimmingWhitespaceAndNewlines(read.contents);
    if (name.empty()) return std::nullopt;
    return name;
}

void SceneStore::setCurrentName(const std::optional<std::string>& name) const {
    ensureDirectoryExists();
    // None and a blank name both normalise to empty and so remove the marker.
    const std::string normalized = name ? normalizedName(*name) : std::string();
    const fs::path file = directory_ / kCurrentFileName;
    try {
        if (normalized.empty()) {
            std::error_code ignored;
            // A missing marker, or an error while removing it, is ignored.
            fs::remove(file, ignored);
        } else {
            // The trailing newline is trimmed again by currentName.
            platform::writeFileAtomically(file, normalized + "\n");
        }
    } catch (const std::exception&) {
        // The marker is a convenience; a failed write changes nothing else.
    }
}

}  // namespace zevro
