// The one owning handle for GObjects, and the one for signal connections, of the shell and the household
// server alike. Both are movable and never copyable, so a reference or a connection has exactly one
// owner that gives it up.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace kinnest {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};

// Owns one reference to a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller holds (from a _new function, g_object_ref or a "transfer full").
template <typename T>
GObjectPtr<T> adopt_ref(T* object) {
  return GObjectPtr<T>(object);
}

// Adds a reference of its own to an object someone else owns ("transfer none").
template <typename T>
GObjectPtr<T> add_ref(T* object) {
  return GObjectPtr<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// One handler connected to a signal of an instance, disconnected when this goes or on reset(). It does
// not keep the instance alive: its owner resets it before the instance can go (for a widget, in the
// widget's "destroy" handler).
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {}
  ~SignalConnection() { reset(); }

  SignalConnection(SignalConnection&& other) noexcept
      : instance_(std::exchange(other.instance_, nullptr)), id_(std::exchange(other.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      reset();
      instance_ = std::exchange(other.instance_, nullptr);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;

  bool connected() const { return instance_ != nullptr && g_signal_handler_is_connected(instance_, id_); }

  void reset() {
    if (connected()) g_signal_handler_disconnect(instance_, id_);
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

// g_signal_connect, with the connection owned by the result.
template <typename Callback>
[[nodiscard]] SignalConnection connect_signal(gpointer instance, const char* signal, Callback callback,
                                              gpointer data) {
  return SignalConnection(instance, g_signal_connect(instance, signal, G_CALLBACK(callback), data));
}

}  // namespace kinnest
