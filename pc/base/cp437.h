#pragma once
// Code page 437, the PC's character set, as the text mode shows it: the
// graphic glyphs for the control bytes included, and blanks for 0x00 and
// 0xFF.

#include <cstdint>
#include <optional>
#include <string>

namespace pc {

// The Unicode character a text mode cell holding `byte` shows.
char32_t cp437_to_unicode(uint8_t byte);

// The same character encoded as UTF-8, for the terminal.
std::string cp437_to_utf8(uint8_t byte);

// The byte that shows `character`, if code page 437 has it (a space gives
// 0x20, not the other blanks).
std::optional<uint8_t> unicode_to_cp437(char32_t character);

}  // namespace pc
