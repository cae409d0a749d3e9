/*
 * Builds an alert window from a ModalRequest in a single constructor pass. It creates the labels
 * and buttons, widens the window to fit the widest part, then places everything top-down in a
 * flipped content view and sizes the window to the accumulated height. A button press, whether by
 * click or by Return or Escape in keyDown, only records response_; press does not close the
 * window.
 */
#include "Platform/UI/AlertPanel.h"

#include <algorithm>

#include "Platform/UI/KeyCode.h"

namespace zevro::platform::ui {

namespace {

/// A top-down container, so the panel is laid out from its top edge.
class AlertContent final : public View {
public:
    bool isFlipped() const override { return true; }
};

constexpr double kSpacing = 12;
constexpr double kButtonGap = 8;
constexpr double kButtonMinWidth = 82;

}  // namespace

AlertPanel::AlertPanel(const ModalRequest& request)
    : Window(Rect(0, 0, minimumWidth, 120), WindowStyle{true, true, false, false}) {
    title = request.message;
    auto content = std::make_shared<AlertContent>();
    message_ = TextField::label(request.message);
    message_->setFont(Font::boldSystem(13));
    message_->sizeToFit();
    content->addSubview(message_);
    if (!request.informativeText.empty()) {
        informative_ = TextField::label(request.informativeText);
        informative_->setFont(Font::system(11));
        informative_->sizeToFit();
        content->addSubview(informative_);
    }
    std::vector<std::string> titles = request.buttons;
    // Matches Alert's rule, so a request with no titles still gets one button, and Return always
    // has a button 0 to press.
    if (titles.empty()) titles.push_back("OK");
    double buttonsWidth = 0;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto button = std::make_shared<Button>(Rect(), titles[i]);
        button->sizeToFit();
        button->setFrameSize({std::max(button->frame().width(), kButtonMinWidth), button->frame().height()});
        // Each action captures its own index, so the response matches the button's position in
        // request.buttons.
        button->action = [this, i](Control&) { press(i); };
        buttonsWidth += button->frame().width() + (i ? kButtonGap : 0);
        buttons_.push_back(button);
        content->addSubview(button);
    }

    // The width is the largest of the minimum and each part plus both margins. Two 82-point
    // buttons need only 212, so 420 wins.
    double width = std::max({minimumWidth, message_->frame().width() + 2 * margin, buttonsWidth + 2 * margin});
    if (informative_) width = std::max(width, informative_->frame().width() + 2 * margin);
    if (request.accessoryView) width = std::max(width, request.accessoryView->frame().width() + 2 * margin);

    double y = margin;
    message_->setFrameOrigin({margin, y});
    y += message_->frame().height() + kSpacing;
    if (informative_) {
        informative_->setFrameOrigin({margin, y});
        y += informative_->frame().height() + kSpacing;
    }
    if (request.accessoryView) {
        content->addSubview(request.accessoryView);
        request.accessoryView->setFrameOrigin({margin, y});
        y += request.accessoryView->frame().height() + kSpacing;
    }
    // The first button sits on the right, the others follow leftwards.
    double x = width - margin;
    double rowHeight = 0;
    for (const auto& button : buttons_) {
        x -= button->frame().width();
        button->setFrameOrigin({x, y});
        x -= kButtonGap;
        rowHeight = std::max(rowHeight, button->frame().height());
    }
    y += rowHeight + margin;
    setContentView(content);
    // The initial 120-point height is replaced here by the laid-out height.
    setContentSize({width, y});
}

void AlertPanel::press(std::size_t index) { response_ = ModalResponse::firstButton + static_cast<int>(index); }

void AlertPanel::keyDown(const Event& event) {
    if (event.keyCode == KeyCode::returnKey || event.keyCode == KeyCode::keypadEnter) return press(0);
    if (event.keyCode == KeyCode::escape) {
        // Escape picks the first button titled exactly "Cancel"; when there is none, the key goes
        // on to Window::keyDown.
        for (std::size_t i = 0; i < buttons_.size(); ++i)
            if (buttons_[i]->title() == "Cancel") return press(i);
    }
    Window::keyDown(event);
}

}  // namespace zevro::platform::ui
