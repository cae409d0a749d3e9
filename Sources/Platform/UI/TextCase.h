#pragma once

#include <string>
#include <string_view>

namespace zevro::platform::ui {

/// `text` with ASCII letters in lower case; other bytes (UTF-8) unchanged.
inline std::string asciiLowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace zevro::platform::ui
