#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zevro::platform::ui {

class Image;

/// A button in the desktop's status area (the tray), published as a
/// StatusNotifierItem on the session bus. A click runs `action`. Without a
/// session bus or a status-area watcher the item stays hidden and says so
/// once in the system log; it shows itself when a watcher appears later.
/// Main thread only; the watcher's answers and clicks arrive through the
/// main loop, so the item shows once the loop has run.
class StatusItem {
public:
    /// On the session bus, or on the bus at `busAddress` when given.
    explicit StatusItem(const std::string& busAddress = {});
    /// Takes the item off the desktop.
    ~StatusItem();
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

    void setImage(std::shared_ptr<Image> image);
    void setToolTip(std::string toolTip);
    /// The accessible name, also the item's title.
    void setAccessibilityLabel(std::string label);
    std::function<void()> action;

    /// Whether a watcher took the item (it is on the desktop).
    bool isShown() const;
    /// The bus name it is published under, empty when none.
    const std::string& busName() const;

    /// The image as the protocol carries it: `side` × `side` pixels, ARGB
    /// in network byte order, not premultiplied.
    static std::vector<std::uint8_t> iconPixels(const Image& image, int side);
    static constexpr int iconSide = 22;

    struct Native;

private:
    std::unique_ptr<Native> native_;
};

}  // namespace zevro::platform::ui
