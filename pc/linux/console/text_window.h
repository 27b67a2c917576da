#pragma once
// The text screen in a window (QUORBO_VIDEO=window): drawn as the VGA draws
// it, 4:3 and enlarged by a whole factor, at the VGA's rates of blinking and
// of the cursor, its changes shown as they happen. The window opens when the
// program first writes to the text screen; from then on the keys typed in it
// are the program's, as terminal keys are (extended keys as 0 and the scan
// code). Closing it ends the program as Ctrl-C does. At the end the last
// screen stays until the window is closed or a key is pressed in it.

#include <memory>
#include <string>

#include "pc/base/result.h"
#include "pc/machine/machine.h"
#include "pc/services/key_input.h"

namespace pc::linux_host {

class TextWindow : public KeyInput {
 public:
  // SDL's video started; a one-line failure when there is no display.
  static Result<std::unique_ptr<TextWindow>> open(Machine& machine, std::string title);
  ~TextWindow() override = default;

  // Whether the window is open (the program wrote to the text screen).
  virtual bool shown() const = 0;
  // The last screen kept until the window is closed or a key is pressed.
  virtual void finish() = 0;
};

// The key bytes an SDL key press gives, as the PC's keyboard BIOS gives them:
// an ASCII code, or 0 and the scan code for an extended key; none for a key
// that gives no code (a lone Shift). `ctrl` held makes letters their control
// codes (Ctrl-C is 3).
struct KeyBytes {
  int count = 0;
  uint8_t bytes[2] = {};
};
KeyBytes key_bytes_for(int sdl_keycode, bool ctrl);

}  // namespace pc::linux_host
