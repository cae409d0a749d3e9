#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/Event.h"
#include "Platform/UI/Host.h"

namespace zevro::platform::ui {

/// Answers for the headless host's modal calls, queued by tests in the order
/// the questions will come, plus a record of what was shown.
class ModalScript {
public:
    /// The next menu picks the item reached through these titles (submenus
    /// first); an empty path dismisses it.
    void pickMenuItem(std::vector<std::string> titlePath);
    void dismissMenu() { pickMenuItem({}); }
    /// The next menu is tracked on screen with these events, in a space
    /// where the menu's top-left corner is the origin and y grows down.
    void trackMenu(std::vector<Event> events);
    void answerAlert(int button);
    void answerOpenPanel(std::optional<std::filesystem::path> path);
    void answerSavePanel(std::optional<std::filesystem::path> path);
    void reset();

    struct MenuAnswer {
        std::vector<std::string> titlePath;
        /// Tracked with `events` rather than picked by `titlePath`.
        bool tracked = false;
        std::vector<Event> events;
    };
    std::optional<MenuAnswer> takeMenuAnswer();
    std::optional<ModalResponse> takeModalAnswer(ModalKind kind);

    struct Shown {
        std::string kind;  // "menu", "alert", "openPanel", "savePanel"
        std::string title;
        std::vector<std::string> items;
        bool operator==(const Shown&) const = default;
    };
    void recordShown(Shown shown) { shown_.push_back(std::move(shown)); }
    const std::vector<Shown>& shown() const { return shown_; }
    bool hasPendingAnswers() const { return !menuAnswers_.empty() || !modalAnswers_.empty(); }

private:
    std::deque<MenuAnswer> menuAnswers_;
    std::deque<std::pair<ModalKind, ModalResponse>> modalAnswers_;
    std::vector<Shown> shown_;
};

}  // namespace zevro::platform::ui
