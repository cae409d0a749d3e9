#include "Platform/UI/MenuItem.h"

namespace zevro::platform::ui {

MenuItem::MenuItem(std::string title, std::function<void(MenuItem&)> action, std::string keyEquivalent)
    : title(std::move(title)), action(std::move(action)), keyEquivalent(std::move(keyEquivalent)) {}

std::shared_ptr<MenuItem> MenuItem::separator() {
    auto item = std::make_shared<MenuItem>();
    item->separator_ = true;
    item->isEnabled = false;
    return item;
}

std::shared_ptr<MenuItem> MenuItem::copy() const {
    auto item = std::make_shared<MenuItem>(*this);
    item->menu_ = nullptr;
    return item;
}

}  // namespace zevro::platform::ui
