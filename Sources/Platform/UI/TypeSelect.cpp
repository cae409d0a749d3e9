/*
 * Builds type-to-select: keys typed less than `timeout` apart add up to one lowercase prefix, and
 * `find` answers the first row whose lowercase title starts with it.
 */
#include "Platform/UI/TypeSelect.h"

#include "Platform/UI/Event.h"
#include "Platform/UI/TextCase.h"

namespace zevro::platform::ui {

bool TypeSelect::types(const Event& event) {
    if (event.modifierFlags.command || event.modifierFlags.control || event.characters.empty()) return false;
    // Printable means the first byte is at least 0x20 and not DEL (0x7f); bytes of multi-byte
    // UTF-8 text are 0x80 and up, so they pass.
    const auto first = static_cast<unsigned char>(event.characters.front());
    return first >= 0x20 && first != 0x7f;
}

std::optional<std::size_t> TypeSelect::find(const Event& event, std::size_t count,
                                            const std::function<std::optional<std::string>(std::size_t)>& titleAt) {
    // A pause of more than a second starts over: with "ab" typed at 2.0, a key at 3.5 clears it
    // first.
    if (event.timestamp - lastTyped_ > timeout) typed_.clear();
    lastTyped_ = event.timestamp;
    typed_ += asciiLowercase(event.characters);
    for (std::size_t i = 0; i < count; ++i)
        if (const auto title = titleAt(i); title && asciiLowercase(*title).starts_with(typed_)) return i;
    return std::nullopt;
}

}  // namespace zevro::platform::ui
