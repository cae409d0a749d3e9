#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/UI/NotificationCenter.h"
#include "ZevroMonitorApp/Look/DeskAccent.h"
#include "ZevroMonitorApp/Look/ThemePalette.h"
#include "ZevroMonitorApp/Look/ThemeStore.h"

namespace zevro {

/// The running theme and accent with the store they persist in. Everything
/// is created lazily on first use; main thread only.
class ThemeState {
public:
    /// The preferences store to bind to, asked once at first use.
    using StoreResolver = std::function<std::shared_ptr<platform::UserDefaults>()>;
    /// A palette to draw with in place of the base one (the cozy look while
    /// it is in scope), or none.
    using ScopedVariant = std::function<std::optional<ThemePalette>(const ThemePalette& base)>;

    explicit ThemeState(StoreResolver resolver,
                        platform::ui::NotificationCenter& center = platform::ui::NotificationCenter::defaultCenter());

    const ThemeStore& store();
    /// Binds the state to another store (isolated runs); the theme and
    /// accent in use stay as they are.
    void setStore(ThemeStore store) { store_ = std::move(store); }
    DeskAccent accent();
    /// Sets the accent without storing or announcing it (screenshot presets).
    void setAccent(DeskAccent accent);
    const ThemePalette& base();
    /// Sets the palette without storing or announcing it (screenshot presets).
    void setBase(ThemePalette palette);
    /// The palette to draw with: the scoped variant when one answers, else the base.
    ThemePalette current();
    void setScopedVariant(ScopedVariant variant);

    /// Switches to a built-in theme (retired ids and any case accepted),
    /// stores its canonical id and announces it, even when it is already in
    /// use. An id naming no theme changes nothing.
    void apply(std::string_view id);
    /// Switches the accent, stores it and announces it with "accentOnly";
    /// nothing happens when it is already the accent.
    void applyAccent(DeskAccent accent);

private:
    void announce(platform::ui::UserInfo userInfo);

    StoreResolver resolver_;
    platform::ui::NotificationCenter& center_;
    std::optional<ThemeStore> store_;
    std::optional<DeskAccent> accent_;
    std::optional<ThemePalette> base_;
    ScopedVariant variant_;
};

/// The process-wide theme every drawer reads (`Theme::current()`).
class Theme {
public:
    /// Posted on the main thread with the new current palette as its object.
    static constexpr std::string_view didChange = "ThemeDidChangeNotification";
    /// User info key of an accent-only change (value true).
    static constexpr std::string_view accentOnlyKey = "accentOnly";

    static ThemeState& state();
    /// The store the shared state binds to at first use: the preferences accessor's.
    static std::shared_ptr<platform::UserDefaults> preferences();

    static const ThemeStore& store() { return state().store(); }
    static void setStore(ThemeStore store) { state().setStore(std::move(store)); }
    static DeskAccent accent() { return state().accent(); }
    static void setAccent(DeskAccent accent) { state().setAccent(accent); }
    static const ThemePalette& base() { return state().base(); }
    static void setBase(ThemePalette palette) { state().setBase(std::move(palette)); }
    static ThemePalette current() { return state().current(); }
    static void apply(std::string_view id) { state().apply(id); }
    static void applyAccent(DeskAccent accent) { state().applyAccent(accent); }
};

}  // namespace zevro
