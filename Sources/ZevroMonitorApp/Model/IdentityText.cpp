#include "ZevroMonitorApp/Model/IdentityText.h"

#include <array>
#include <charconv>

namespace zevro::IdentityText {
namespace {

template <typename F>
std::string shortest(F value) {
    // Fixed notation only, so a rate never reads "4e+05"; the smallest
    // double written out in full takes some 330 characters.
    std::array<char, 1'100> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    std::string text(buffer.data(), result.ptr);
    if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string encode(const std::vector<std::string>& parts) {
    std::string identity;
    for (const std::string& part : parts) identity += std::to_string(part.size()) + ":" + part;
    return identity;
}

std::string number(float value) { return shortest(value); }
std::string number(double value) { return shortest(value); }
std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace zevro::IdentityText
