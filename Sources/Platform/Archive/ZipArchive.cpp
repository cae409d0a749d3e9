/*
 * Zips one folder tree with libzip. zipFolder opens a new archive exclusively, addFolder walks the
 * tree recursively adding folder and file entries, and zip_close writes everything at the end.
 * Each failure path discards the open archive before throwing.
 */
#include "Platform/Archive/ZipArchive.h"

#include <zip.h>

#include <string>
#include <system_error>

namespace zevro::platform {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(const std::string& what, zip_error_t* error) {
    std::string message = what + ": " + zip_error_strerror(error);
    // The error is released before the throw, since nothing frees it afterwards.
    zip_error_fini(error);
    throw ZipArchiveError(message);
}

[[noreturn]] void failArchive(zip_t* archive, const std::string& what) {
    std::string message = what + ": " + zip_strerror(archive);
    // Discarding abandons the archive without writing it, which is what leaves nothing at the
    // destination.
    zip_discard(archive);
    throw ZipArchiveError(message);
}

void addFolder(zip_t* archive, const fs::path& folder, const std::string& entryPrefix) {
    if (zip_dir_add(archive, entryPrefix.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
        failArchive(archive, "cannot add " + entryPrefix);
    }
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        zip_discard(archive);
        throw ZipArchiveError("cannot list " + folder.string() + ": " + error.message());
    }
    for (const auto& entry : entries) {
        // symlink_status does not follow links, so a link matches neither branch below. An entry
        // whose status cannot be read is skipped.
        const auto status = entry.symlink_status(error);
        if (error) continue;
        const std::string name = entryPrefix + entry.path().filename().string();
        if (fs::is_directory(status)) {
            addFolder(archive, entry.path(), name + "/");
        } else if (fs::is_regular_file(status)) {
            zip_source_t* source = zip_source_file(archive, entry.path().c_str(), 0, -1);
            if (!source) failArchive(archive, "cannot read " + entry.path().string());
            if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
                // libzip leaves the source with the caller when zip_file_add fails, so it is freed
                // here.
                zip_source_free(source);
                failArchive(archive, "cannot add " + name);
            }
        }
    }
}

}  // namespace

void zipFolder(const fs::path& folder, const fs::path& archivePath) {
    if (!fs::is_directory(folder)) throw ZipArchiveError("not a folder: " + folder.string());
    int code = 0;
    // ZIP_EXCL makes the open fail when anything already exists at the path.
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        fail("cannot create " + archivePath.string(), &error);
    }
    // Entries are named below the folder's own name: for a folder Take, its file a.wav becomes
    // Take/a.wav.
    addFolder(archive, folder, folder.filename().string() + "/");
    // The contents are read and the file written here, to a temporary that
    // libzip renames into place only when everything succeeded.
    if (zip_close(archive) < 0) failArchive(archive, "cannot write " + archivePath.string());
}

}  // namespace zevro::platform
