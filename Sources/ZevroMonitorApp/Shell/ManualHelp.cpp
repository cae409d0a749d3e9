/*
 * Finds the local manual page by building an ordered list of candidates and taking the first
 * usable one. Candidates other than the bundle page must also lie under folders that other users
 * cannot write to. resolveForThisProcess passes in the resource folder, the current directory and
 * the build-time source root. report turns the result into the page path, a percent-encoded file
 * URL and its origin, or into an error line listing every place tried. Each call checks the file
 * system again.
 */
#include "ZevroMonitorApp/Shell/ManualHelp.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "Platform/Paths/Paths.h"

namespace zevro::ManualHelp {
namespace fs = std::filesystem;
namespace {

// Four components, so resolve climbs four parents from a candidate to reach the folder that holds
// "docs".
const fs::path kSitePage = fs::path("docs") / "manual" / "site" / "index.html";

// Only the world-write bit is checked; a folder that cannot be stat'ed counts as not writable by
// others.
bool writableByOthers(const fs::path& folder) {
    struct stat status {};
    return ::stat(folder.c_str(), &status) == 0 && (status.st_mode & S_IWOTH) != 0;
}

/// Every folder from `root` down to the page's own folder is safe.
bool underSafeFolders(const fs::path& root, const fs::path& page) {
    fs::path folder = root;
    if (writableByOthers(folder)) return false;
    // For root /w and page /w/docs/manual/site/index.html, the relative parent is
    // docs/manual/site, so /w/docs, /w/docs/manual and /w/docs/manual/site are checked after /w.
    for (const fs::path& part : page.lexically_relative(root).parent_path()) {
        folder /= part;
        if (writableByOthers(folder)) return false;
    }
    return true;
}

/// A regular file whose size is not known to be 0.
bool usablePage(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(fs::status(file, error))) return false;
    const auto size = fs::file_size(file, error);
    // A size that cannot be read still passes; only a size known to be 0 is rejected.
    return error || size > 0;
}

std::string joined(const std::vector<fs::path>& paths) {
    std::string text;
    for (const fs::path& path : paths) {
        if (!text.empty()) text += ", ";
        text += path.string();
    }
    return text;
}

/// "file://" and the path with every byte outside the unreserved set and '/' percent-encoded.
std::string fileURLString(const fs::path& file) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Works on the bytes of the native path string, so a multi-byte character becomes several
    // escapes; a space (0x20) becomes "%20".
    for (const unsigned char c : file.string()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    return url;
}

}  // namespace

std::string_view toString(Origin origin) { return origin == Origin::bundle ? "bundle" : "checkout"; }

std::vector<fs::path> candidateURLs(const fs::path& bundle, const fs::path& workingDirectory,
                                    const std::optional<fs::path>& sourceRoot) {
    // The bundle page is always at index 0, which resolve treats as the bundle origin.
    std::vector<fs::path> candidates{(bundle / "Manual" / "index.html").lexically_normal()};
    const auto add = [&](const fs::path& candidate) {
        const fs::path normal = candidate.lexically_normal();
        // Compared after normalisation, so a working directory equal to the source root adds only
        // one entry.
        if (std::find(candidates.begin(), candidates.end(), normal) == candidates.end()) candidates.push_back(normal);
    };
    add(workingDirectory / kSitePage);
    if (sourceRoot) add(*sourceRoot / kSitePage);
    return candidates;
}

Resolution resolve(const fs::path& bundle, const fs::path& workingDirectory, const std::optional<fs::path>& sourceRoot) {
    const std::vector<fs::path> candidates = candidateURLs(bundle, workingDirectory, sourceRoot);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const fs::path& candidate = candidates[i];
        if (!usablePage(candidate)) continue;
        if (i > 0) {
            // The places under a working or source folder: skip one that others could have planted.
            const fs::path root = candidate.parent_path().parent_path().parent_path().parent_path();
            if (!underSafeFolders(root, candidate)) continue;
        }
        return Manual{candidate, i == 0 ? Origin::bundle : Origin::checkout};
    }
    return Missing{candidates};
}

std::optional<fs::path> sourceCheckoutRoot() {
#ifdef ZEVRO_SOURCE_ROOT
    const fs::path root(ZEVRO_SOURCE_ROOT);
    std::error_code error;
    // The root is used only while it still holds a CMakeLists.txt; without ZEVRO_SOURCE_ROOT
    // defined there is no source root.
    if (fs::is_regular_file(root / "CMakeLists.txt", error)) return root;
#endif
    return std::nullopt;
}

Resolution resolveForThisProcess() {
    std::error_code error;
    const fs::path workingDirectory = fs::current_path(error);
    // If the current directory cannot be read, "/" is searched in its place.
    return resolve(platform::Paths::resources(), error ? fs::path("/") : workingDirectory, sourceCheckoutRoot());
}

int runPathProbe(std::ostream& out, std::ostream& err) { return report(resolveForThisProcess(), out, err); }

int report(const Resolution& resolution, std::ostream& out, std::ostream& err) {
    if (const Manual* manual = std::get_if<Manual>(&resolution)) {
        out << "manual-path: " << manual->url.string() << "\n";
        out << "manual-url: " << fileURLString(manual->url) << "\n";
        out << "manual-source: " << toString(manual->origin) << "\n";
        return 0;
    }
    err << "ERROR: no local manual found (tried: " << joined(std::get<Missing>(resolution).candidates) << ")\n";
    // Status 3 marks a missing manual, distinct from the success status 0.
    return 3;
}

}  // namespace zevro::ManualHelp
