/*
 * Converts headphone-EQ reject reasons to and from their names through one shared table, searched
 * in order in both directions. A name matches only if it is exactly equal, so matching is
 * case-sensitive.
 */
#include "ZevroCore/DSP/HeadphoneEQConfig.h"

#include <array>
#include <utility>

namespace zevro {

namespace {

constexpr std::array<std::pair<HeadphoneEQReject, std::string_view>, 10> kRejectNames{{
    {HeadphoneEQReject::none, "none"},
    {HeadphoneEQReject::channelPair, "channelPair"},
    {HeadphoneEQReject::preamp, "preamp"},
    {HeadphoneEQReject::bandCount, "bandCount"},
    {HeadphoneEQReject::bandType, "bandType"},
    {HeadphoneEQReject::frequency, "frequency"},
    {HeadphoneEQReject::gain, "gain"},
    {HeadphoneEQReject::q, "q"},
    {HeadphoneEQReject::sampleRate, "sampleRate"},
    {HeadphoneEQReject::coefficients, "coefficients"},
}};

}  // namespace

std::string_view toString(HeadphoneEQReject reject) noexcept {
    for (const auto& [value, name] : kRejectNames) {
        if (value == reject) return name;
    }
    return "";
}

std::optional<HeadphoneEQReject> headphoneEQRejectFromString(std::string_view raw) noexcept {
    for (const auto& [value, name] : kRejectNames) {
        // An unknown name gives nullopt, never a guessed reason.
        if (name == raw) return value;
    }
    return std::nullopt;
}

}  // namespace zevro
