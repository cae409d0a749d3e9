#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zevro::platform::ui {

struct Event;

/// Picks a row by typing the start of its title: keys typed in quick
/// succession add up, a pause starts afresh. Case does not matter.
class TypeSelect {
public:
    /// What was typed is forgotten after this pause (seconds).
    static constexpr double timeout = 1.0;

    /// Whether the key event types text that may select (printable, no
    /// Command or Control).
    static bool types(const Event& event);
    /// Adds the event's text to what was typed and answers the first of
    /// `count` rows whose title starts with it; `titleAt` answers null for a
    /// row that cannot be chosen.
    std::optional<std::size_t> find(const Event& event, std::size_t count,
                                    const std::function<std::optional<std::string>(std::size_t)>& titleAt);
    const std::string& typed() const { return typed_; }

private:
    std::string typed_;
    double lastTyped_ = -1e9;
};

}  // namespace zevro::platform::ui
