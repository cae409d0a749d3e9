/*
 * Checks that translateKeysym turns a keysym, together with the character the host reports for it,
 * into a key code and a characters string, and that modifier keysyms yield no key at all.
 */
#include <gtest/gtest.h>

#include "Platform/UI/KeyCode.h"
#include "Platform/UI/KeysymTranslation.h"

using namespace zevro::platform::ui;

namespace {

TEST(KeysymTranslation, GivesThePlatformsKeyCodesAndCharacters) {
    // One row per keysym: the input pair (keysym, reported character) and the expected key code
    // and characters string.
    struct Case {
        std::uint32_t keysym;
        char32_t character;
        std::uint16_t keyCode;
        const char* characters;
    };
    const Case cases[] = {
        {0x0061, U'a', 0, "a"},
        {0x0041, U'A', 0, "A"},  // shifted letters keep their key
        {0x0033, U'3', 20, "3"},
        {0x002f, U'/', 44, "/"},
        {0x0020, U' ', KeyCode::space, " "},
        {0xff0d, U'\r', KeyCode::returnKey, "\r"},
        {0xff8d, U'\r', KeyCode::keypadEnter, "\x03"},
        {0xff09, U'\t', KeyCode::tab, "\t"},
        {0xfe20, 0, KeyCode::tab, "\x19"},  // Shift+Tab
        {0xff1b, 0x1b, KeyCode::escape, "\x1b"},
        {0xff08, 0x08, KeyCode::deleteKey, "\x7f"},
        {0xffff, 0x7f, KeyCode::forwardDelete, "\xEF\x9C\xA8"},
        {0xff51, 0, KeyCode::left, "\xEF\x9C\x82"},
        {0xff98, 0, KeyCode::right, "\xEF\x9C\x83"},  // keypad arrows as arrows
        {0xff52, 0, KeyCode::up, "\xEF\x9C\x80"},
        {0xff54, 0, KeyCode::down, "\xEF\x9C\x81"},
        {0xff50, 0, KeyCode::home, "\xEF\x9C\xA9"},
        {0xff57, 0, KeyCode::end, "\xEF\x9C\xAB"},
        {0xff55, 0, KeyCode::pageUp, "\xEF\x9C\xAC"},
        {0xff56, 0, KeyCode::pageDown, "\xEF\x9C\xAD"},
        {0x00e9, U'é', 0, "\xC3\xA9"},           // typed text without a key of ours
        {0x010020ac, U'€', 0, "\xE2\x82\xAC"},   // a Unicode keysym
        {0xffbe, 0, 0, ""},                      // F1: a key, but no text
    };
    for (const auto& c : cases) {
        // Tags any failure below with the keysym, so a failing row can be found in the table.
        SCOPED_TRACE(c.keysym);
        const auto key = translateKeysym(c.keysym, c.character);
        // ASSERT returns from the whole test, so one keysym with no key also leaves the remaining
        // rows unchecked.
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->keyCode, c.keyCode);
        EXPECT_EQ(key->characters, c.characters);
    }
}

// A modifier keysym gives an empty optional, so no key event is formed for it.
TEST(KeysymTranslation, ModifierKeysAreNoKeys) {
    // Shift, Control, Caps Lock, Alt, Super, Hyper, AltGr, Mode_switch.
    for (std::uint32_t keysym : {0xffe1u, 0xffe4u, 0xffe5u, 0xffe9u, 0xffebu, 0xffeeu, 0xfe03u, 0xff7eu})
        EXPECT_FALSE(translateKeysym(keysym, 0).has_value()) << keysym;
}

}  // namespace
