/*
 * Hands out interface fonts for the stored choice and re-fonts live views when the choice changes.
 * Each font from systemFont and its two monospaced siblings is remembered under a key made of its
 * role, weight, size bits, names and digit flag, mapped to the recipe (size, weight, role) that
 * made it. refresh walks a view tree. For each text field, control or Refontable view it reads
 * back the recipe of the current font on the first visit, pins that recipe to the view, and
 * resolves it against the choice now stored. record keeps a recipe per attributed run so each run
 * can be rebuilt separately. All tables live in one function-local static.
 */
#include "ZevroMonitorApp/Look/InterfaceFont.h"

#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "ZevroMonitorApp/Look/Refontable.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro {

using platform::ui::AttributedString;
using platform::ui::Font;
using platform::ui::FontWeight;
using platform::ui::TextField;
using platform::ui::TextRange;
using platform::ui::View;

namespace {

enum class Role { plain = 0, monospaced = 1, digits = 2 };

struct Recipe {
    double size = 13;
    FontWeight weight = FontWeight::regular;
    Role role = Role::plain;
};

using FontKey = std::tuple<int, FontWeight, std::uint64_t, std::string, bool, std::string>;

// Size is compared by its bit pattern, so two fonts match only at exactly the same point size. The
// names and the digit flag keep same-size faces of different families or digit styles apart.
FontKey keyOf(const Font& font) {
    return {static_cast<int>(font.role()), font.weight(), std::bit_cast<std::uint64_t>(font.pointSize()),
            font.familyName(), font.hasMonospacedDigits(), font.postScriptName()};
}

// A view's entry lives only as long as the view: the weak reference tells a
// dead view from a new one at the same address.
template <class Value>
struct ViewTable {
    struct Entry {
        std::weak_ptr<const View> owner;
        bool owned = false;  // held by a shared pointer when stored
        Value value;
    };
    std::map<const View*, Entry> entries;

    // An entry stored for a view that no shared pointer held is returned without any check. An
    // owned entry whose owner has died or been replaced is erased here, so stale entries go away
    // only when they are looked up.
    Value* find(const View& view) {
        const auto found = entries.find(&view);
        if (found == entries.end()) return nullptr;
        const Entry& entry = found->second;
        if (entry.owned && entry.owner.lock().get() != &view) {
            entries.erase(found);
            return nullptr;
        }
        return &found->second.value;
    }
    Value& store(const View& view, Value value) {
        // weak_from_this is empty when no shared pointer owns the view, and that marks the entry
        // as unowned.
        auto owner = view.weak_from_this();
        const bool owned = !owner.expired();
        // Any entry already stored at that address is overwritten.
        return (entries[&view] = Entry{std::move(owner), owned, std::move(value)}).value;
    }
};

struct Tables {
    std::map<FontKey, Recipe> recipes;
    ViewTable<Recipe> assigned;
    ViewTable<std::map<std::pair<std::size_t, std::size_t>, Recipe>> attributedRuns;
    InterfaceFont::WindowObserver observer;
};

Tables& tables() {
    static Tables shared;
    return shared;
}

// A later font with the same key replaces the recipe, so fonts from different recipes that share
// one key keep only the last recipe.
Font remember(Font font, Recipe recipe) {
    tables().recipes[keyOf(font)] = recipe;
    return font;
}

Recipe recipeFor(const Font& font) {
    auto& recipes = tables().recipes;
    if (const auto found = recipes.find(keyOf(font)); found != recipes.end()) return found->second;
    // A font never handed out here gets a recipe built from its own size and weight, monospaced
    // when it is fixed-pitch. A proportional face with monospaced digits therefore reads back as
    // plain.
    return {font.pointSize(), font.weight(), font.isFixedPitch() ? Role::monospaced : Role::plain};
}

// Goes through the public getters, so a resolved font is remembered too and reads back to the same
// recipe.
Font resolve(const Recipe& recipe) {
    switch (recipe.role) {
        case Role::digits: return InterfaceFont::monospacedDigitSystemFont(recipe.size, recipe.weight);
        case Role::monospaced: return InterfaceFont::monospacedSystemFont(recipe.size, recipe.weight);
        case Role::plain: break;
    }
    return InterfaceFont::systemFont(recipe.size, recipe.weight);
}

// The recipe a view keeps from its first re-fonting on.
Recipe assignedRecipe(const View& view, const Font& currentFont) {
    auto& assigned = tables().assigned;
    // Pinning keeps a view's own recipe even when two recipes can give one key. For example, the
    // avenir choice maps both a light and a regular request to FontWeight::regular of one family,
    // and the table keeps only the later of the two.
    if (Recipe* found = assigned.find(view)) return *found;
    return assigned.store(view, recipeFor(currentFont));
}

int weightOf(FontWeight weight) { return platform::ui::numericWeight(weight); }
constexpr int kMedium = 500, kSemibold = 600, kBold = 700;

}  // namespace

std::string_view InterfaceFont::title(Choice choice) {
    switch (choice) {
        case Choice::system: return "System";
        case Choice::rounded: return "Rounded";
        case Choice::avenir: return "Avenir Next";
        case Choice::helvetica: return "Helvetica Neue";
        case Choice::menlo: return "Menlo";
    }
    // Reached only for a value outside the enum.
    return "System";
}

InterfaceFont::Choice InterfaceFont::current() {
    const auto& defaults = Theme::store().defaults;
    const auto stored = defaults ? defaults->stringValue(preferencesKey) : std::nullopt;
    // A missing defaults store and an unparsable stored string both give system.
    return stored ? platform::fromString<Choice>(*stored).value_or(Choice::system) : Choice::system;
}

Font InterfaceFont::font(Choice choice, double size, FontWeight weight, bool digits) {
    const int w = weightOf(weight);
    Font chosen = Font::system(size, weight);
    switch (choice) {
        case Choice::system: break;
        // The private set has no rounded design of the system face: a rounded
        // geometric family stands in for it.
        case Choice::rounded: chosen = Font::family("Comfortaa", size, weight); break;
        // Weights map onto this family's set: below 500 gives regular, 500 to 699 gives semibold,
        // and 700 or more gives bold. Example: 600 stays semibold.
        case Choice::avenir:
            chosen = Font::family("Manrope", size,
                                  w < kMedium ? FontWeight::regular : w < kBold ? FontWeight::semibold : FontWeight::bold);
            break;
        // Below 500 gives regular, 500 to 599 gives medium, and 600 or more gives bold. Example:
        // semibold (600) becomes bold.
        case Choice::helvetica:
            chosen = Font::family("Roboto", size,
                                  w < kMedium ? FontWeight::regular : w < kSemibold ? FontWeight::medium : FontWeight::bold);
            break;
        // Below 500 gives regular, and anything heavier gives bold.
        case Choice::menlo:
            chosen = Font::monospacedSystem(size, w < kMedium ? FontWeight::regular : FontWeight::bold);
            break;
    }
    // The digit flag is applied last, to whatever face the switch picked.
    return digits ? chosen.withMonospacedDigits() : chosen;
}

Font InterfaceFont::systemFont(double size, FontWeight weight) {
    return remember(font(current(), size, weight, false), {size, weight, Role::plain});
}

Font InterfaceFont::monospacedSystemFont(double size, FontWeight weight) {
    const Choice choice = current();
    // Under the system choice the dedicated monospaced system face is used. Other choices fall
    // back to their own family with monospaced digits, which for menlo is already monospaced.
    return remember(choice == Choice::system ? Font::monospacedSystem(size, weight) : font(choice, size, weight, true),
                    {size, weight, Role::monospaced});
}

Font InterfaceFont::monospacedDigitSystemFont(double size, FontWeight weight) {
    const Choice choice = current();
    return remember(choice == Choice::system ? Font::monospacedDigitSystem(size, weight)
                                             : font(choice, size, weight, true),
                    {size, weight, Role::digits});
}

// Runs are keyed by location and length, so refresh restores a run's recipe only while the field's
// run boundaries are unchanged.
void InterfaceFont::record(const AttributedString& text, TextField& field) {
    std::map<std::pair<std::size_t, std::size_t>, Recipe> runs;
    for (const auto& [range, attributes] : text.runs())
        runs[{range.location, range.length}] = recipeFor(attributes.font);
    tables().attributedRuns.store(field, std::move(runs));
    field.setAttributedStringValue(text);
}

void InterfaceFont::refresh(View& view) {
    // The three casts are tried in this order, and only the first match is re-fonted.
    if (auto* field = dynamic_cast<TextField*>(&view)) {
        // The attributed value is read before setFont and written back afterwards. Each run is
        // rebuilt from its recorded recipe when the same range was recorded, and from the view's
        // pinned recipe otherwise.
        std::optional<AttributedString> copy = field->attributedValue();
        const Recipe assigned = assignedRecipe(view, field->font());
        field->setFont(resolve(assigned));
        if (copy) {
            const auto* recorded = tables().attributedRuns.find(view);
            const auto runs = copy->runs();
            for (const auto& [range, attributes] : runs) {
                Recipe recipe = assigned;
                if (recorded)
                    if (const auto found = recorded->find({range.location, range.length}); found != recorded->end())
                        recipe = found->second;
                auto changed = attributes;
                changed.font = resolve(recipe);
                copy->setAttributes(range, changed);
            }
            field->setAttributedStringValue(*copy);
        }
    } else if (auto* control = dynamic_cast<platform::ui::Control*>(&view)) {
        control->setFont(resolve(assignedRecipe(view, control->font())));
    } else if (auto* custom = dynamic_cast<Refontable*>(&view)) {
        custom->setRefontableFont(resolve(assignedRecipe(view, custom->refontableFont())));
    }
    // Children are re-fonted before this view is marked for redisplay and layout.
    for (const auto& subview : view.subviews()) refresh(*subview);
    view.setNeedsDisplay(true);
    view.setNeedsLayout(true);
}

void InterfaceFont::apply(Choice choice) {
    // Without a defaults store the choice is not saved, and current() keeps returning system, so
    // the refresh below resolves to the system face.
    if (const auto& defaults = Theme::store().defaults) {
        defaults->set(preferencesKey, platform::DefaultsValue(platform::toString(choice)));
        defaults->synchronize();
    }
    for (platform::ui::Window* window : platform::ui::Application::shared().windows()) {
        // The observer runs before that window's content is refreshed.
        if (tables().observer) tables().observer(*window, choice);
        if (const auto content = window->contentView()) refresh(*content);
    }
}

void InterfaceFont::setWindowObserver(WindowObserver observer) { tables().observer = std::move(observer); }

}  // namespace zevro
