#pragma once
// Errors as values, in the core and the hosts alike: a Result holds what was
// asked for, or the error that says why there is none. The error is a
// one-line reason by default, passed on with the context of each step put
// before it, or a code such as DosError.
//
//   Result<std::unique_ptr<SoundSink>> open_sound(const std::string& path) {
//     PC_TRY(auto file, OutputFile::open(path), "cannot write sound file " + path + ": ");
//     ...
//     return sink;
//   }
//   if (!sink) hint(sink.error());

#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace pc {

// An error on its way to becoming a Result's.
template <typename E>
struct Failure {
  E error;
};
template <typename E>
Failure<std::decay_t<E>> failure(E&& error) {
  return {std::forward<E>(error)};
}

template <typename T, typename E = std::string>
class [[nodiscard]] Result {
 public:
  template <typename U>
  requires std::constructible_from<T, U&&> &&
      (!std::same_as<std::remove_cvref_t<U>, Result>)Result(U&& value)
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT
  template <typename F>
  requires std::constructible_from<E, F&&> Result(Failure<F> f)
      : v_(std::in_place_index<1>, std::move(f.error)) {}  // NOLINT
  // An error code is a failure as it stands: `return DosError::file_not_found;`.
  Result(E error)  // NOLINT
      requires std::is_enum_v<E> : v_(std::in_place_index<1>, error) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // The value, moved out.
  T take() { return std::move(std::get<0>(v_)); }
  // Why there is no value; E's empty value (DosError::none, "") when there is one.
  const E& error() const {
    static const E none{};
    return ok() ? none : std::get<1>(v_);
  }

 private:
  std::variant<T, E> v_;
};

// Success or the reason for failure, with no value.
using Outcome = Result<std::monostate>;
inline Outcome ok() {
  return std::monostate{};
}

// A failed result's error passed on as it is, or with `context` before it.
template <typename T, typename E>
Failure<E> pass_on(const Result<T, E>& failed) {
  return {failed.error()};
}
template <typename T>
Failure<std::string> pass_on(const Result<T>& failed, const std::string& context) {
  return {context + failed.error()};
}

}  // namespace pc

// Propagation in one line: evaluates `expression` (a Result); on failure
// returns its error from the enclosing function, with the context (a string)
// before it when one is given; otherwise moves the value into `declaration`.
//
//   PC_TRY(auto look, terminal_look(env));
//   PC_TRY(std::unique_ptr<PictureWindow> window, open_picture_window(title), "QUORBO_VIDEO: ");
#define PC_TRY(declaration, expression, ...)                    \
  PC_TRY_HELD(PC_TRY_NAME(pc_try_held_, __LINE__), declaration, \
              (expression)__VA_OPT__(, ) __VA_ARGS__)
// The same for an Outcome, or where the value is not needed.
#define PC_CHECK(expression, ...)                                     \
  do {                                                                \
    if (auto pc_check_held = (expression); !pc_check_held)            \
      return ::pc::pass_on(pc_check_held __VA_OPT__(, ) __VA_ARGS__); \
  } while (false)

#define PC_TRY_NAME_JOINED(a, b) a##b
#define PC_TRY_NAME(a, b) PC_TRY_NAME_JOINED(a, b)
#define PC_TRY_HELD(held, declaration, expression, ...)             \
  auto held = expression;                                           \
  if (!held) return ::pc::pass_on(held __VA_OPT__(, ) __VA_ARGS__); \
  declaration = held.take()
