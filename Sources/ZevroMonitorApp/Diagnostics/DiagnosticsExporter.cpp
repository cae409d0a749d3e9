/*
 * Builds a diagnostics ZIP. It stages a report, logs, the routing file, an optional system-log
 * extract and recent crash reports in a private temporary folder, then zips that folder to the
 * requested path. The path is validated before any work and cleared only just before zipping, so a
 * failure while gathering leaves an existing archive untouched. The `StagingRoot` guard removes
 * the staging tree on every exit, thrown or returned. Files that cannot be gathered are skipped,
 * while failures to create folders, write the report or write the archive throw.
 */
#include "ZevroMonitorApp/Diagnostics/DiagnosticsExporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>

#include "Platform/Archive/ZipArchive.h"
#include "Platform/Crypto/UUID.h"
#include "Platform/Dispatch/Semaphore.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Subprocess.h"
#include "Platform/Paths/Paths.h"
#include "Platform/Text/UnicodeText.h"
#include "ZevroMonitorApp/Diagnostics/DiagnosticsLog.h"
#include "ZevroMonitorApp/Diagnostics/DiagnosticsReport.h"
#include "ZevroMonitorApp/Diagnostics/LocalTimeText.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"

namespace zevro::DiagnosticsExporter {
namespace fs = std::filesystem;
namespace {

/// The engine bridge's per-second log, beside the event log.
fs::path engineLogURL() { return DiagnosticsLog::logsDirectory() / "engine.log"; }

/// Removes the staging root however the export ends.
struct StagingRoot {
    fs::path path;
    // Errors while removing are ignored, since a destructor may run during exception unwinding.
    ~StagingRoot() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

void makeFolder(const fs::path& folder) {
    // `mkdir` fails on an existing path, so the folder is always newly made by this call. Failure
    // throws `std::system_error` carrying `errno`.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot create " + folder.string());
    }
}

void copyIfPresent(const fs::path& source, const fs::path& folder, const std::string& name) {
    std::error_code ignored;
    // `is_regular_file` follows links, so a link to a regular file is copied and anything else is
    // skipped. Copy errors, including an existing target, are ignored.
    if (!fs::is_regular_file(source, ignored)) return;
    fs::copy_file(source, folder / name, ignored);
}

void writeIgnoringFailure(const fs::path& file, std::string_view contents) {
    try {
        platform::writeFileAtomically(file, contents);
    } catch (const std::exception&) {
    }
}

/// Code 0: the path itself is unusable; code 1: writing there failed.
DiagnosticsExportError cannotWrite(const fs::path& archive, const std::string& why, int code = 0) {
    return DiagnosticsExportError(code, "could not write the archive at " + archive.string() + ": " + why);
}

/// Refuses, before any work, a path that cannot take the archive, saying why.
void checkArchivePath(const fs::path& archive) {
    // For example, "out/" has no filename, so it is refused with a hint built from
    // `defaultFilename()`.
    if (!archive.has_filename()) {
        throw cannotWrite(archive, "the path ends with \"/\" and so names a folder; add a file name such as " +
                                       defaultFilename());
    }
    std::error_code error;
    // `symlink_status` does not follow links, so only a real folder is refused here.
    if (fs::is_directory(fs::symlink_status(archive, error))) throw cannotWrite(archive, "a folder is already there");
    // A bare file name is checked against the current folder.
    const fs::path parent = archive.parent_path().empty() ? fs::path(".") : archive.parent_path();
    const auto parentStatus = fs::status(parent, error);
    if (!fs::exists(parentStatus)) {
        throw cannotWrite(archive,
                          "the folder " + parent.string() + " does not exist" +
                              (error && error.value() != ENOENT ? " (" + error.message() + ")" : ""),
                          1);
    }
    if (!fs::is_directory(parentStatus)) throw cannotWrite(archive, parent.string() + " is not a folder", 1);
}

/// Only a file or a link is replaced; a folder at the path is kept and the
/// export fails, so a mistyped path can never delete a folder.
void clearArchivePath(const fs::path& archive) {
    std::error_code error;
    const auto status = fs::symlink_status(archive, error);
    if (error || !fs::exists(status)) return;
    // A link is removed itself and its target is kept. A failed removal that reports no error is
    // not treated as a failure.
    if (fs::is_regular_file(status) || fs::is_symlink(status)) {
        if (!fs::remove(archive, error) && error) throw cannotWrite(archive, "cannot replace it: " + error.message());
        return;
    }
    throw cannotWrite(archive, "a folder is already there");
}

bool isCrashReportName(const std::string& name) {
    return (name.starts_with("zevro-monitor-app") || name.starts_with("ZevroMonitorApp")) && name.ends_with(".ips");
}

}  // namespace

fs::path exportArchive(const fs::path& archive, bool includeSystemLog) {
    checkArchivePath(archive);
    const fs::path rootPath = platform::Paths::temporary() / ("fento-diagnostics-" + platform::randomUUIDString());
    std::error_code ignored;
    fs::create_directories(rootPath.parent_path(), ignored);
    // Created exclusively (0700): only a folder this export made is removed.
    makeFolder(rootPath);
    const StagingRoot root{rootPath};
    // The folder being zipped takes the archive's stem as its name.
    const fs::path staging = root.path / archive.stem();
    makeFolder(staging);

    // Unlike the other steps, a failure here aborts the export before the archive path is touched.
    platform::writeFileAtomically(staging / "report.txt", DiagnosticsReport::text());
    const fs::path logs = DiagnosticsLog::logsDirectory();
    copyIfPresent(logs / DiagnosticsLog::eventsFileName, staging, "events.log");
    copyIfPresent(logs / (std::string(DiagnosticsLog::eventsFileName) + ".1"), staging, "events-previous.log");
    writeTail(engineLogURL(), kEngineTailBytes, staging / "engine-tail.log");
    copyIfPresent(RoutingModel::configDirectory() / RoutingModel::routingFileName, staging, "routing.json");
    if (includeSystemLog) {
        if (auto extract = systemLogExtract()) writeIgnoringFailure(staging / "console.log", *extract);
    }
    // Up to three reports are copied. An empty or absent list creates no "crash-reports" folder.
    if (auto reports = recentCrashReports(3); reports && !reports->empty()) {
        const fs::path folder = staging / "crash-reports";
        fs::create_directory(folder, ignored);
        for (const auto& report : *reports) copyIfPresent(report, folder, report.filename().string());
    }

    clearArchivePath(archive);
    try {
        platform::zipFolder(staging, archive);
    } catch (const platform::ZipArchiveError& error) {
        // Zip failures become code 1, "writing there failed".
        throw DiagnosticsExportError(1, "could not write the archive at " + archive.string() + ": " + error.what());
    }
    // The zip step reporting success is not taken alone as proof; an absent archive still fails.
    if (!fs::is_regular_file(archive, ignored)) throw cannotWrite(archive, "no file was left there");
    DiagnosticsLog::shared().log(DiagCategory::lifecycle, "diagnostics exported to " + archive.filename().string());
    return archive;
}

// The name includes the local time as year-month-day-hourminute.
std::string defaultFilename() { return "FENTO-Rovoruv-Diagnostics-" + localTimeText("%Y-%m-%d-%H%M") + ".zip"; }

std::optional<std::vector<fs::path>> recentCrashReports(std::size_t limit, const std::optional<fs::path>& folder) {
    const fs::path base = folder.value_or(platform::Paths::logs() / "DiagnosticReports");
    struct Entry {
        fs::path path;
        std::optional<fs::file_time_type> modified;
    };
    std::vector<Entry> entries;
    // The base folder and its "Retired" subfolder are both listed. A listing error simply ends
    // that folder's entries.
    for (const auto& listed : {base, base / "Retired"}) {
        std::error_code error;
        for (fs::directory_iterator it(listed, error), end; !error && it != end; it.increment(error)) {
            std::error_code timeError;
            const auto modified = it->last_write_time(timeError);
            entries.push_back({it->path(), timeError ? std::nullopt : std::optional(modified)});
        }
    }
    // Absent means nothing was listed at all. An empty vector means files were listed but none had
    // a crash-report name.
    if (entries.empty()) return std::nullopt;
    std::erase_if(entries, [](const Entry& entry) { return !isCrashReportName(entry.path.filename().string()); });
    // Newest first. Entries whose time could not be read sort last, keeping their listing order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (!b.modified) return a.modified.has_value();
        return a.modified && *a.modified > *b.modified;
    });
    std::vector<fs::path> newest;
    // A limit of 0 gives an empty result.
    for (std::size_t i = 0; i < entries.size() && i < limit; ++i) newest.push_back(entries[i].path);
    return newest;
}

SystemLogRequest defaultSystemLogRequest() {
    // The program's messages of the last hour under its two executable names
    // (the kernel keeps 15 bytes of a command name) and its log identifier.
    return {"journalctl",
            {"--no-pager", "-o", "short-precise", "--since=-1h", "_COMM=zevro-monitor-a", "+",
             "_COMM=ZevroMonitorApp", "+", "SYSLOG_IDENTIFIER=zevro-monitor-app"},
            kSystemLogTimeoutSeconds};
}

std::optional<std::string> systemLogExtract(const SystemLogRequest& request) {
    struct Drain {
        std::unique_ptr<platform::Subprocess> tool;
        std::string bytes;
        platform::Semaphore done;
    };
    // Shared ownership keeps the buffer, semaphore and process alive for the reader thread in
    // every return path.
    auto drain = std::make_shared<Drain>();
    try {
        // A tool that cannot start gives no extract.
        drain->tool = std::make_unique<platform::Subprocess>(request.program, request.arguments);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Drained on its own thread, so a large extract never fills the pipe and
    // stalls the tool while this thread keeps the time limit.
    std::thread reader([drain] {
        // A read failure is swallowed so that `done` is always signalled and the wait below ends.
        try {
            drain->bytes = drain->tool->readOutputToEnd();
        } catch (const std::exception&) {
        }
        drain->done.signal();
    });
    // On timeout the tool is terminated, then killed if it has not finished within one more
    // second. The reader is then joined and the process reaped before returning the placeholder
    // text.
    if (!drain->done.waitFor(request.timeoutSeconds)) {
        drain->tool->terminate();
        if (!drain->done.waitFor(1)) drain->tool->kill();
        reader.join();
        drain->tool->wait();
        return "(log show timed out after 30 s \u2014 omitted)";
    }
    reader.join();
    drain->tool->wait();
    // Output that is not valid UTF-8 is dropped rather than trimmed.
    if (!platform::isValidUTF8(drain->bytes)) return std::nullopt;
    return trimmedSystemLog(std::move(drain->bytes));
}

std::string trimmedSystemLog(std::string text) {
    // Walk back over whole UTF-8 characters.
    std::size_t characters = 0;
    std::size_t start = text.size();
    // A step back skips 10xxxxxx continuation bytes, so each count is one whole character. For
    // example, "é" (0xC3 0xA9) counts once and the cut never splits it.
    while (start > 0 && characters < kSystemLogCharacters) {
        --start;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        ++characters;
    }
    // Text with no more characters than the limit is returned without a header.
    if (start == 0) return text;
    // The KB figure is the character limit divided by 1024, rounded down.
    return "(older lines trimmed \u2014 last " + std::to_string(kSystemLogCharacters / 1024) + " KB of the hour)\n" +
           text.substr(start);
}

void writeTail(const fs::path& source, std::uintmax_t bytes, const fs::path& target) {
    // Non-blocking open, so a FIFO in the log's place cannot hang the export.
    const int fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Only regular files are read. The descriptor is closed by `closer` on every return.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    // For example, a 5000-byte log with a 1024-byte tail starts at 3976. A log shorter than the
    // tail is read whole.
    const std::uintmax_t start = bytes < size ? size - bytes : 0;
    std::string data(static_cast<std::size_t>(size - start), '\0');
    std::size_t filled = 0;
    while (filled < data.size()) {
        const ssize_t count =
            ::pread(fd, data.data() + filled, data.size() - filled, static_cast<off_t>(start + filled));
        if (count < 0 && errno == EINTR) continue;
        // An error, or end of file from a log that shrank after `fstat`, stops reading and keeps
        // what was read.
        if (count <= 0) break;
        filled += static_cast<std::size_t>(count);
    }
    data.resize(filled);
    // An empty tail writes no file.
    if (data.empty()) return;
    writeIgnoringFailure(target, data);
}

}  // namespace zevro::DiagnosticsExporter
