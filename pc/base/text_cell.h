#pragma once
// One character cell of the text screen: a code page 437 character and its
// attribute (bits 0-3 foreground, 4-6 background, 7 blink).

#include <cstdint>

namespace pc {

struct TextCell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
  friend constexpr bool operator==(TextCell, TextCell) = default;
};

struct CursorPosition {
  int row = 0;
  int column = 0;
  bool visible = true;
  friend constexpr bool operator==(CursorPosition, CursorPosition) = default;
};

}  // namespace pc
