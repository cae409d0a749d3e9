/*
 * Answers each host call without a screen: menus, alerts, panels and folder openings are first
 * recorded as shown in the application's `ModalScript`, then answered from the script's next
 * queued answer for that kind, or with a fixed default when none is queued. A menu answer is
 * either replayed as events through a `MenuTracker` or given as a path of item titles walked down
 * through submenus.
 */
#include "Platform/UI/HeadlessHost.h"

#include "Platform/UI/Application.h"
#include "Platform/UI/Menu.h"
#include "Platform/UI/MenuTracker.h"
#include "Platform/UI/ModalScript.h"

namespace zevro::platform::ui {

HeadlessHost::HeadlessHost(ScreenInfo screen) : screen_(screen) {}

ScreenInfo HeadlessHost::defaultScreen() {
    // A 1440 × 900 display with a 25-point menu bar.
    return {Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875), 1};
}

// A tracked answer feeds its events to a tracker anchored at the origin, stops at the first event
// it does not handle, and returns what it picked. Otherwise titles are matched level by level: for
// {"File", "Export"}, File is found in `menu`, its submenu becomes current and Export is returned;
// a missing or disabled item, or a step past an item with no submenu, dismisses the menu.
MenuItem* HeadlessHost::popUpMenu(Menu& menu, const MenuItem*, Point, View*) {
    ModalScript& script = Application::shared().modalScript();
    ModalScript::Shown shown{"menu", menu.title, {}};
    for (const auto& item : menu.items()) shown.items.push_back(item->title);
    script.recordShown(std::move(shown));

    const auto answer = script.takeMenuAnswer();
    if (answer && answer->tracked) {
        MenuTracker tracker(menu, Point{0, 0});
        for (const Event& event : answer->events)
            if (!tracker.handle(event)) break;
        return tracker.picked();
    }
    const auto* path = answer ? &answer->titlePath : nullptr;
    if (!path || path->empty()) return nullptr;
    Menu* current = &menu;
    MenuItem* picked = nullptr;
    for (std::size_t i = 0; i < path->size(); ++i) {
        if (!current) return nullptr;
        picked = current->itemWithTitle((*path)[i]);
        if (!picked || !current->isItemEnabled(*picked)) return nullptr;
        current = picked->submenu.get();
    }
    return picked;
}

ModalResponse HeadlessHost::runModal(const ModalRequest& request) {
    ModalScript& script = Application::shared().modalScript();
    const bool alert = request.kind == ModalKind::alert;
    const char* kind = alert ? "alert" : request.kind == ModalKind::openPanel ? "openPanel" : "savePanel";
    script.recordShown({kind, request.message, request.buttons});
    if (auto answer = script.takeModalAnswer(request.kind)) return *answer;
    // With nothing queued, panels come back with button 0 and no path; alerts with two or more
    // buttons take 1001 (the second), and one or none take 1000.
    if (!alert) return ModalResponse{0, std::nullopt};
    return ModalResponse{request.buttons.size() >= 2 ? ModalResponse::firstButton + 1 : ModalResponse::firstButton, {}};
}

void HeadlessHost::openInFileBrowser(const std::filesystem::path& folder) {
    Application::shared().modalScript().recordShown({"openFolder", folder.string(), {}});
}

}  // namespace zevro::platform::ui
