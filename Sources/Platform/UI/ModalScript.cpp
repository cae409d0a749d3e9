/*
 * Keeps two first-in, first-out queues of scripted answers, one for menus and one for alerts and
 * file panels, which the headless host drains through the take methods in the order its questions
 * arrive; reset also clears the record of what was shown.
 */
#include "Platform/UI/ModalScript.h"

namespace zevro::platform::ui {

void ModalScript::pickMenuItem(std::vector<std::string> titlePath) {
    menuAnswers_.push_back({std::move(titlePath), false, {}});
}

void ModalScript::trackMenu(std::vector<Event> events) { menuAnswers_.push_back({{}, true, std::move(events)}); }

void ModalScript::answerAlert(int button) { modalAnswers_.push_back({ModalKind::alert, ModalResponse{button, {}}}); }

void ModalScript::answerOpenPanel(std::optional<std::filesystem::path> path) {
    // A chosen path counts as the first button, and no path answers 0, as a cancelled panel would.
    modalAnswers_.push_back({ModalKind::openPanel, ModalResponse{path ? ModalResponse::firstButton : 0, path}});
}

void ModalScript::answerSavePanel(std::optional<std::filesystem::path> path) {
    modalAnswers_.push_back({ModalKind::savePanel, ModalResponse{path ? ModalResponse::firstButton : 0, path}});
}

void ModalScript::reset() {
    menuAnswers_.clear();
    modalAnswers_.clear();
    shown_.clear();
}

std::optional<ModalScript::MenuAnswer> ModalScript::takeMenuAnswer() {
    if (menuAnswers_.empty()) return std::nullopt;
    auto answer = std::move(menuAnswers_.front());
    menuAnswers_.pop_front();
    return answer;
}

std::optional<ModalResponse> ModalScript::takeModalAnswer(ModalKind kind) {
    // An answer queued for another kind stays at the front and nothing is returned, so a
    // mismatched question never uses up answers meant for later ones.
    if (modalAnswers_.empty() || modalAnswers_.front().first != kind) return std::nullopt;
    auto answer = modalAnswers_.front().second;
    modalAnswers_.pop_front();
    return answer;
}

}  // namespace zevro::platform::ui
