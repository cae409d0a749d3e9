#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zevro {

/// An export that did not produce its archive: domain "Diagnostics", the
/// archiver's status as code, and the description the user sees.
class DiagnosticsExportError : public std::runtime_error {
public:
    DiagnosticsExportError(int code, const std::string& description)
        : std::runtime_error(description), code_(code) {}
    static constexpr const char* domain = "Diagnostics";
    int code() const { return code_; }

private:
    int code_;
};

/// The diagnostics archive: the report, the event logs, the engine log's
/// tail, the routing file, optionally the last hour of the program's system
/// log and its newest crash reports, in one zip file with one top-level
/// folder named like the archive. Keeps no state.
namespace DiagnosticsExporter {

inline constexpr std::uintmax_t kEngineTailBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kSystemLogCharacters = 2097152;
inline constexpr double kSystemLogTimeoutSeconds = 30;

/// Builds the archive at `archive` on the calling thread and returns its
/// path. An existing file or link at that path is replaced; anything else
/// there (a folder) is left alone and the export fails. Throws what the
/// staging folder or the report's writing threw, or DiagnosticsExportError;
/// the staging folder is removed on every exit.
std::filesystem::path exportArchive(const std::filesystem::path& archive, bool includeSystemLog);

/// "FENTO-Rovoruv-Diagnostics-yyyy-MM-dd-HHmm.zip" in local time.
std::string defaultFilename();

/// The newest crash reports of this program in `folder` (default
/// "DiagnosticReports" in the logs folder) and its "Retired" subfolder,
/// newest first, at most `limit`; none when neither folder lists anything.
std::optional<std::vector<std::filesystem::path>> recentCrashReports(
    std::size_t limit, const std::optional<std::filesystem::path>& folder = std::nullopt);

/// How the last hour of the program's system log is asked for.
struct SystemLogRequest {
    std::string program;
    std::vector<std::string> arguments;
    double timeoutSeconds = kSystemLogTimeoutSeconds;
};
SystemLogRequest defaultSystemLogRequest();

/// The tool's output, drained on its own thread; a fixed note when it runs
/// past the time limit (it is then ended); none when it cannot be started or
/// its output is not UTF-8. Longer output keeps only its last characters.
std::optional<std::string> systemLogExtract(const SystemLogRequest& request = defaultSystemLogRequest());

/// `text` limited to its last 2,097,152 characters behind a note line.
std::string trimmedSystemLog(std::string text);

/// Writes the last `bytes` bytes of the regular file `source` (all of it when
/// smaller) to `target`; does nothing when it cannot be read.
void writeTail(const std::filesystem::path& source, std::uintmax_t bytes, const std::filesystem::path& target);

}  // namespace DiagnosticsExporter
}  // namespace zevro
