/*
 * Caches the theme store, accent and base palette on first read, and rebuilds the base whenever
 * `apply` or `applyAccent` changes the theme or accent. `current()` puts an optional scoped
 * variant over the base. Both apply calls write the change to the store and then post
 * `Theme::didChange` through the notification center.
 */
#include "ZevroMonitorApp/Look/Theme.h"

#include <string>
#include <utility>

#include "ZevroMonitorApp/Shell/AppDefaults.h"

namespace zevro {

ThemeState::ThemeState(StoreResolver resolver, platform::ui::NotificationCenter& center)
    : resolver_(std::move(resolver)), center_(center) {}

const ThemeStore& ThemeState::store() {
    // The resolver is called only on this first access; later calls reuse the cached store.
    if (!store_) store_ = ThemeStore{resolver_()};
    return *store_;
}

DeskAccent ThemeState::accent() {
    if (!accent_) accent_ = store().accent();
    return *accent_;
}

void ThemeState::setAccent(DeskAccent accent) { accent_ = accent; }

const ThemePalette& ThemeState::base() {
    if (!base_) {
        // The accent is read and cached before the palette, so the stored accent colours the first
        // base.
        const DeskAccent initialAccent = accent();
        auto palette = ThemePalette::named(store().load());
        // An unknown stored id is read as the default theme and left in the store.
        if (!palette) palette = ThemePalette::named(ThemeStore::defaultThemeID);
        // This is a last resort for when even the default id has no palette; `all()` always holds
        // four entries, so `front()` is valid.
        if (!palette) palette = ThemePalette::all().front();
        base_ = palette->applying(initialAccent);
    }
    return *base_;
}

void ThemeState::setBase(ThemePalette palette) { base_ = std::move(palette); }

ThemePalette ThemeState::current() {
    if (variant_)
        if (auto scoped = variant_(base())) return std::move(*scoped);
    return base();
}

void ThemeState::setScopedVariant(ScopedVariant variant) { variant_ = std::move(variant); }

void ThemeState::apply(std::string_view id) {
    const auto palette = ThemePalette::named(id);
    if (!palette) return;
    base_ = palette->applying(accent());
    // The store gets the palette's canonical id, not the raw `id` argument.
    store().setTheme(palette->id);
    announce({});
}

void ThemeState::applyAccent(DeskAccent newAccent) {
    if (newAccent == accent()) return;
    accent_ = newAccent;
    store().setAccent(newAccent);
    const ThemePalette shown = current();
    // The shown palette is rebuilt from its built-in source by id, so the new accent replaces the
    // old one and does not stack on it. If the shown id is not built in, such as a scoped
    // variant's, the shown palette itself becomes the source.
    const ThemePalette source = ThemePalette::named(shown.id).value_or(shown);
    base_ = source.applying(newAccent);
    announce({{std::string(Theme::accentOnlyKey), true}});
}

void ThemeState::announce(platform::ui::UserInfo userInfo) {
    // The notification carries `current()`, so listeners receive the scoped variant when one
    // answers, not the bare base.
    center_.post(std::string(Theme::didChange), current(), std::move(userInfo));
}

std::shared_ptr<platform::UserDefaults> Theme::preferences() { return AppDefaults::current(); }

ThemeState& Theme::state() {
    // The look store binds to the preferences accessor at first use, so an
    // isolated run that installed its override beforehand keeps to it.
    static ThemeState shared([] { return preferences(); });
    return shared;
}

}  // namespace zevro
