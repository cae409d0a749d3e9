/*
 * Collects host facts for the diagnostics report from small system files and sysconf queries; each
 * fact is set only when its source reads and parses. The os-release and uptime parsers are also
 * exposed for direct use on text.
 */
#include "ZevroMonitorApp/Diagnostics/HostFacts.h"

#include <unistd.h>

#include <charconv>

#include "Platform/Foundation/FileAccess.h"

namespace zevro::HostFacts {
namespace {

// Size limit passed to every read here; a failed read yields no value instead of an error.
constexpr std::size_t kSmallFileLimit = 64 * 1024;

std::optional<std::string> smallFile(const char* path) {
    auto result = platform::readRegularFile(path, kSmallFileLimit);
    if (!result.ok()) return std::nullopt;
    return std::move(result.contents);
}

std::string firstLine(std::string text) {
    const auto end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    return text;
}

}  // namespace

std::optional<std::string> prettyName(std::string_view osRelease) {
    constexpr std::string_view key = "PRETTY_NAME=";
    std::size_t start = 0;
    while (start < osRelease.size()) {
        auto end = osRelease.find('\n', start);
        if (end == std::string_view::npos) end = osRelease.size();
        std::string_view line = osRelease.substr(start, end - start);
        start = end + 1;
        if (!line.starts_with(key)) continue;
        line.remove_prefix(key.size());
        std::string value;
        // A quoted value loses its outer quotes and each backslash that precedes another
        // character, so "A \"B\"" becomes A "B"; an unquoted value is copied byte for byte.
        const bool quoted = !line.empty() && (line.front() == '"' || line.front() == '\'');
        if (quoted) line.remove_prefix(1);
        if (quoted && !line.empty() && (line.back() == '"' || line.back() == '\'')) line.remove_suffix(1);
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (quoted && line[i] == '\\' && i + 1 < line.size()) ++i;
            value += line[i];
        }
        // An empty value counts as absent, and later PRETTY_NAME lines are not consulted.
        if (value.empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::optional<double> uptimeSeconds(std::string_view procUptime) {
    double value = 0;
    // from_chars stops at the first character that is not part of the number, so "350.12 1200.40"
    // yields 350.12; text that does not start with a number gives none.
    const auto result = std::from_chars(procUptime.data(), procUptime.data() + procUptime.size(), value);
    if (result.ec != std::errc()) return std::nullopt;
    return value;
}

DiagnosticsReportInputs::Host read() {
    DiagnosticsReportInputs::Host host;
    if (auto cmdline = smallFile("/proc/self/cmdline"); cmdline && !cmdline->empty()) {
        // cmdline holds NUL-separated arguments, so c_str() keeps only the first one.
        host.executablePath = cmdline->c_str();
    }
    const auto osRelease = smallFile("/etc/os-release");
    // /usr/lib/os-release is read only when /etc/os-release cannot be.
    const auto usrOSRelease = osRelease ? osRelease : smallFile("/usr/lib/os-release");
    if (usrOSRelease) {
        if (auto name = prettyName(*usrOSRelease)) host.operatingSystem = *name;
    }
    if (auto model = smallFile("/sys/class/dmi/id/product_name")) {
        std::string line = firstLine(*model);
        if (!line.empty()) host.hardwareModel = line;
    }
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (processors > 0) host.processorCount = processors;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // Example: 4194304 pages of 4096 bytes give 17179869184 bytes; the product is formed in 64
    // bits.
    if (pages > 0 && pageSize > 0) {
        host.physicalMemoryBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    }
    // An uptime file that does not parse gives 0 rather than leaving the field untouched.
    if (auto uptime = smallFile("/proc/uptime")) host.uptimeSeconds = uptimeSeconds(*uptime).value_or(0);
    return host;
}

}  // namespace zevro::HostFacts
