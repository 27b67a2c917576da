#pragma once
// The host side's errors as values: a Result holds what was asked for, or
// the one-line reason there is none, passed on as it is.
//
//   Result<std::unique_ptr<SoundSink>> sink = open_sound_file(path);
//   if (!sink) return failure("QUORBO_SOUND: " + sink.error());

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace pc::host {

struct Failure {
  std::string why;
};
inline Failure failure(std::string why) {
  return {std::move(why)};
}

template <typename T>
class [[nodiscard]] Result {
 public:
  template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&>>>
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT
  Result(Failure f) : v_(std::in_place_index<1>, std::move(f.why)) {}        // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  // The value, moved out.
  T take() { return std::move(std::get<0>(v_)); }
  // Why there is no value; empty when there is one.
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<1>(v_);
  }

 private:
  std::variant<T, std::string> v_;
};

// Success or the reason for failure, with no value.
using Status = Result<std::monostate>;
inline Status ok() {
  return std::monostate{};
}

}  // namespace pc::host
