#pragma once
// Where DOS console input gets its keys: the host's keyboard, a pipe, or a
// test's queue.

namespace pc {

class KeyInput {
 public:
  static constexpr int end_of_input = -1;
  virtual ~KeyInput() = default;
  // The next key byte, waiting for it (an extended key gives 0, then its
  // scan code); end_of_input once the input has ended.
  virtual int read_key() = 0;
  // Whether read_key() would return at once.
  virtual bool key_available() = 0;
};

}  // namespace pc
