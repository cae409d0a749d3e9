#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "Platform/Foundation/EnumTable.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/FontWeight.h"

namespace zevro::platform::ui {
class TextField;
class View;
class Window;
}  // namespace zevro::platform::ui

namespace zevro {

/// The interface font the user chose: every text outside the desk face is
/// set in it. Hands out fonts by size and weight in three roles (plain,
/// monospaced, monospaced digits), remembers the recipe of every font it
/// hands out, and re-fonts open windows in place when the choice changes by
/// resolving each view's recipe again. Main thread only.
class InterfaceFont {
public:
    enum class Choice { system, rounded, avenir, helvetica, menlo };

    static constexpr std::string_view preferencesKey = "interfaceFont";
    static std::string_view title(Choice choice);

    /// The stored choice; `system` when none or an unknown one is stored.
    static Choice current();

    /// The concrete font of a choice; records nothing.
    static platform::ui::Font font(Choice choice, double size, platform::ui::FontWeight weight, bool digits);
    static platform::ui::Font systemFont(double size, platform::ui::FontWeight weight = platform::ui::FontWeight::regular);
    static platform::ui::Font monospacedSystemFont(double size,
                                                   platform::ui::FontWeight weight = platform::ui::FontWeight::regular);
    static platform::ui::Font monospacedDigitSystemFont(
        double size, platform::ui::FontWeight weight = platform::ui::FontWeight::regular);

    /// Remembers the recipe of every run of `text` for the field, then shows it.
    static void record(const platform::ui::AttributedString& text, platform::ui::TextField& field);
    /// Stores the choice and re-fonts every window's content.
    static void apply(Choice choice);
    /// Re-fonts a view tree, depth first.
    static void refresh(platform::ui::View& view);

    /// Told on `apply` for every window, so the preferences window can show
    /// the choice on its font pop-up ("title ▾").
    using WindowObserver = std::function<void(platform::ui::Window&, Choice)>;
    static void setWindowObserver(WindowObserver observer);
};

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::InterfaceFont::Choice> {
    static constexpr std::array<EnumCase<zevro::InterfaceFont::Choice>, 5> cases{{
        {zevro::InterfaceFont::Choice::system, "system"},
        {zevro::InterfaceFont::Choice::rounded, "rounded"},
        {zevro::InterfaceFont::Choice::avenir, "avenir"},
        {zevro::InterfaceFont::Choice::helvetica, "helvetica"},
        {zevro::InterfaceFont::Choice::menlo, "menlo"},
    }};
};
