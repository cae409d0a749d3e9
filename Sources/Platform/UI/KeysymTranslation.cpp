/*
 * Turns a desktop keysym and the character it types into the virtual key code and character string
 * the windows expect. Modifier keysyms are rejected first. Next, a fixed table of navigation and
 * editing keys supplies both code and characters; several keys appear there under two keysyms that
 * share one code and character. Any other key keeps its typed character as text, and it takes a
 * key code from the character table when the character is ASCII.
 */
#include "Platform/UI/KeysymTranslation.h"

#include <array>

#include <glib.h>

#include "Platform/UI/KeyCode.h"

namespace zevro::platform::ui {

namespace {

// One table row: a keysym, and the code and character it translates to.
struct SpecialKey {
    std::uint32_t keysym;
    std::uint16_t keyCode;
    char32_t character;
};

constexpr std::array<SpecialKey, 26> kSpecialKeys{{
    {0xff0d, KeyCode::returnKey, U'\r'},      // Return
    {0xff8d, KeyCode::keypadEnter, U'\x03'},  // KP_Enter
    {0xff09, KeyCode::tab, U'\t'},            // Tab
    {0xfe20, KeyCode::tab, U'\x19'},          // ISO_Left_Tab (Shift+Tab)
    {0xff08, KeyCode::deleteKey, U'\x7f'},    // BackSpace
    {0xffff, KeyCode::forwardDelete, U'\uf728'},
    {0xff9f, KeyCode::forwardDelete, U'\uf728'},
    {0xff1b, KeyCode::escape, U'\x1b'},
    {0xff50, KeyCode::home, U'\uf729'},
    {0xff95, KeyCode::home, U'\uf729'},
    {0xff57, KeyCode::end, U'\uf72b'},
    {0xff9c, KeyCode::end, U'\uf72b'},
    {0xff55, KeyCode::pageUp, U'\uf72c'},
    {0xff9a, KeyCode::pageUp, U'\uf72c'},
    {0xff56, KeyCode::pageDown, U'\uf72d'},
    {0xff9b, KeyCode::pageDown, U'\uf72d'},
    {0xff51, KeyCode::left, U'\uf702'},
    {0xff96, KeyCode::left, U'\uf702'},
    {0xff53, KeyCode::right, U'\uf703'},
    {0xff98, KeyCode::right, U'\uf703'},
    {0xff52, KeyCode::up, U'\uf700'},
    {0xff97, KeyCode::up, U'\uf700'},
    {0xff54, KeyCode::down, U'\uf701'},
    {0xff99, KeyCode::down, U'\uf701'},
    {0x0020, KeyCode::space, U' '},
    {0xff80, KeyCode::space, U' '},  // KP_Space
}};

// g_unichar_to_utf8 writes at most six bytes and returns the count, so the eight-byte buffer is
// large enough and the string takes exactly that many bytes.
std::string utf8(char32_t c) {
    char buffer[8] = {};
    const gint length = g_unichar_to_utf8(static_cast<gunichar>(c), buffer);
    return std::string(buffer, static_cast<std::size_t>(length));
}

bool isModifierKeysym(std::uint32_t keysym) {
    // Shift_L … Hyper_R, and the level-shift keys of international layouts.
    return (keysym >= 0xffe1 && keysym <= 0xffee) || (keysym >= 0xfe01 && keysym <= 0xfe13) || keysym == 0xff7e;
}

}  // namespace

std::optional<TranslatedKey> translateKeysym(std::uint32_t keysym, char32_t character) {
    // Modifiers produce no key of their own.
    if (isModifierKeysym(keysym)) return std::nullopt;
    for (const auto& key : kSpecialKeys)
        if (key.keysym == keysym) return TranslatedKey{key.keyCode, utf8(key.character)};
    // Keys not in the table start with code 0 and no characters.
    TranslatedKey key;
    // Control characters are what the key does, not text.
    if (character >= 0x20 && character != 0x7f) key.characters = utf8(character);
    // Only ASCII may be narrowed to char for the table lookup. For example U+00E9 gives the
    // two-byte text "é" and keeps code 0, and a control character such as '\t' under an unlisted
    // keysym gets neither text nor a code.
    if (character < 0x80) {
        if (auto code = keyCodeForCharacter(static_cast<char>(character))) key.keyCode = *code;
    }
    return key;
}

}  // namespace zevro::platform::ui
