// The one way to return an error as a value, in the shell and the household server alike: a Result holds
// either the value or the error.
// It is a std::variant underneath, so std::visit and std::get_if work on it as well.
#pragma once

#include <utility>
#include <variant>

namespace kinnest {

// The value of a Result that has nothing to give back but success.
struct Done {};

template <typename T, typename E>
class Result : public std::variant<T, E> {
 public:
  using std::variant<T, E>::variant;

  bool ok() const { return this->index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(*this); }
  const T& value() const& { return std::get<0>(*this); }
  T&& value() && { return std::get<0>(std::move(*this)); }

  E& error() & { return std::get<1>(*this); }
  const E& error() const& { return std::get<1>(*this); }
};

}  // namespace kinnest
