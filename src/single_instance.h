// One window per user: the first shell holds a lock beside the web view's data and listens on a
// Unix socket there; a later start hands its kinnest://app/ address (the sign-in link from the
// mail) to it and ends, so that two processes never share the web view's data directory.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "gobject_ptr.h"

namespace kinnest {

// The running shell's side: takes the addresses later starts send.
class InstanceServer {
 public:
  // Called on the main thread with each address handed over (none: only bring the window forward).
  using OpenHandler = std::function<void(const std::optional<std::string>& uri)>;

  InstanceServer(int lock_fd, std::string socket_path);
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Starts listening; false (with a warning logged) when the socket cannot be made.
  bool listen();
  void on_open(OpenHandler handler) { handler_ = std::move(handler); }

 private:
  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                              gpointer self);
  static void on_line(GObject* source, GAsyncResult* result, gpointer pending);
  void deliver(const std::optional<std::string>& uri);

  int lock_fd_;
  std::string socket_path_;
  GObjectPtr<GSocketService> service_;
  GObjectPtr<GCancellable> cancellable_;
  SignalConnection incoming_;
  OpenHandler handler_;
};

// What a start is: the one shell of this user, or a later one that handed its address over.
struct HandedOver {};
// Another shell holds the lock but did not take the address: this start must not open a window.
struct HandOverFailed {
  std::string reason;
};
// No lock could be had at all (a read-only directory): the shell runs on its own, as before.
struct InstanceUnavailable {
  std::string reason;
};
using InstanceClaim =
    std::variant<std::unique_ptr<InstanceServer>, HandedOver, HandOverFailed, InstanceUnavailable>;

// Takes the lock in `data_dir`, or hands `uri` to the shell that holds it.
InstanceClaim claim_instance(const std::string& data_dir, const std::optional<std::string>& uri);

}  // namespace kinnest
