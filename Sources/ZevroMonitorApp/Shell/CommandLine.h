#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zevro {

/// The process's arguments as the entry examines them: the first is the
/// program path. Read only; the entry reads no environment variables.
class CommandLine {
public:
    explicit CommandLine(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

    const std::vector<std::string>& arguments() const { return arguments_; }

    /// Some element equals `flag` exactly.
    bool has(std::string_view flag) const;
    /// The elements right after the first occurrence of `option`, whatever
    /// they look like: `required` of them must follow (else none), up to
    /// `optional` more are taken when present.
    std::optional<std::vector<std::string>> values(std::string_view option, std::size_t required,
                                                   std::size_t optional = 0) const;
    /// Every element after the first occurrence of `option`; none when the
    /// option is absent.
    std::optional<std::vector<std::string>> rest(std::string_view option) const;
    /// Some element begins with `prefix`.
    bool anyBeginsWith(std::string_view prefix) const;

private:
    std::vector<std::string> arguments_;
};

/// Numbers parse only as the whole string.
std::optional<std::int64_t> parseWholeInteger(std::string_view text);
std::optional<double> parseWholeDecimal(std::string_view text);
std::optional<std::uint16_t> parsePort(std::string_view text);

}  // namespace zevro
