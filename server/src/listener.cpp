#include "listener.h"

#include <errno.h>
#include <gio/gio.h>
#include <poll.h>
#include <sys/socket.h>

#include "context_timer.h"

namespace kinnest {

namespace {

struct Target {
  Listener* listener;
  GSocket* socket;
};

void forgetSocket(gpointer data, GObject* gone);

// g_socket_bind with reuse as a TCP socket's bind(2) with SO_REUSEADDR, and SO_REUSEPORT too
// (g_socket_bind turns that one off for every stream socket).
gboolean bindShared(GSocket* socket, GSocketAddress* address, GError** error) {
  const int fd = g_socket_get_fd(socket);
  const int on = 1;
  sockaddr_storage native{};
  const gssize size = g_socket_address_get_native_size(address);
  if (size < 0 || static_cast<size_t>(size) > sizeof native ||
      !g_socket_address_to_native(address, &native, sizeof native, error)) {
    if (error && !*error) g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "bad address");
    return FALSE;
  }
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&native), static_cast<socklen_t>(size)) != 0) {
    const int err = errno;
    g_autofree char* text = g_socket_connectable_to_string(G_SOCKET_CONNECTABLE(address));
    g_set_error(error, G_IO_ERROR, g_io_error_from_errno(err), "Error binding to address %s: %s",
                text, g_strerror(err));
    return FALSE;
  }
  return TRUE;
}

}  // namespace

Listener::Listener(SoupServer* server, GMainContext* context, int backlog,
                   int idle_timeout_seconds)
    : server_(server),
      context_(context),
      backlog_(backlog),
      idle_timeout_us_(int64_t{idle_timeout_seconds} * G_USEC_PER_SEC) {
  started_handler_ =
      g_signal_connect(server_, "request-started", G_CALLBACK(onRequestStarted), this);
  idle_timer_ = attachTimer(
      context_, g_timeout_source_new_seconds(1),
      +[](gpointer self) -> gboolean {
        static_cast<Listener*>(self)->closeIdle();
        return G_SOURCE_CONTINUE;
      },
      this);
  accept_timer_ = attachTimer(
      context_, g_timeout_source_new(250),
      +[](gpointer self) -> gboolean {
        static_cast<Listener*>(self)->watchAccepting();
        return G_SOURCE_CONTINUE;
      },
      this);
}

Listener::~Listener() {
  if (started_handler_) g_signal_handler_disconnect(server_, started_handler_);
  if (idle_timer_) removeTimer(context_, idle_timer_);
  if (accept_timer_) removeTimer(context_, accept_timer_);
  for (auto& [socket, conn] : connections_) g_object_weak_unref(G_OBJECT(socket), forgetSocket, this);
  if (socket_) g_object_unref(socket_);
}

Result<Done, std::string> Listener::listen(GSocketAddress* address, bool shared) {
  g_autoptr(GError) gerror = nullptr;
  socket_ = g_socket_new(g_socket_address_get_family(address), G_SOCKET_TYPE_STREAM,
                         G_SOCKET_PROTOCOL_TCP, &gerror);
  if (!socket_) return std::string(gerror->message);
  g_socket_set_listen_backlog(socket_, backlog_);
  // A listener woken with nothing to take must not wait in accept (with a second listener on the
  // socket, the other one may have taken it): it gives up instead, and watchAccepting sees to it.
  g_socket_set_blocking(socket_, FALSE);
  if (!(shared ? bindShared(socket_, address, &gerror)
               : g_socket_bind(socket_, address, TRUE, &gerror)) ||
      !g_socket_listen(socket_, &gerror) ||
      !soup_server_listen_socket(server_, socket_, static_cast<SoupServerListenOptions>(0),
                                 &gerror)) {
    return std::string(gerror->message);
  }
  return Done{};
}

void Listener::watchAccepting() {
  // Connections wait in the backlog and none has been taken since the last look: libsoup's
  // listener gave up after an accept failed. Listening on the same socket again gives it a new
  // one; the connections waiting are then taken as descriptors free up.
  pollfd pfd{g_socket_get_fd(socket_), POLLIN, 0};
  const bool waiting = poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN);
  stalled_looks_ = waiting && accepted_ == accepted_at_last_look_ ? stalled_looks_ + 1 : 0;
  accepted_at_last_look_ = accepted_;
  if (stalled_looks_ < 2) return;
  stalled_looks_ = 0;
  g_autoptr(GError) error = nullptr;
  if (soup_server_listen_socket(server_, socket_, static_cast<SoupServerListenOptions>(0),
                                &error)) {
    g_message("listener: connections were waiting and none was accepted; listening again");
  } else {
    g_warning("listener: cannot listen again: %s", error->message);
  }
}

void Listener::onRequestStarted(SoupServer*, SoupServerMessage* msg, gpointer self) {
  auto* listener = static_cast<Listener*>(self);
  GSocket* socket = soup_server_message_get_socket(msg);
  if (!socket) return;
  auto [it, fresh] = listener->connections_.try_emplace(socket);
  it->second.last_active = g_get_monotonic_time();
  if (fresh) {
    ++listener->accepted_;
    // Forgotten when libsoup lets go of the socket (closed, or a WebSocket that ended).
    g_object_weak_ref(G_OBJECT(socket), forgetSocket, listener);
  }
  // A request counts as busy from its headers to its answer; a connection that has sent no
  // complete headers within the idle time is closed like an idle one.
  auto* target = new Target{listener, socket};
  g_signal_connect(msg, "got-headers", G_CALLBACK(+[](SoupServerMessage* m, gpointer data) {
                     auto* t = static_cast<Target*>(data);
                     auto found = t->listener->connections_.find(t->socket);
                     if (found == t->listener->connections_.end()) return;
                     ++found->second.requests;
                     g_object_set_data(G_OBJECT(m), "kinnest-counted", GINT_TO_POINTER(1));
                   }),
                   target);
  g_signal_connect_data(
      msg, "finished", G_CALLBACK(+[](SoupServerMessage* m, gpointer data) {
        auto* t = static_cast<Target*>(data);
        auto found = t->listener->connections_.find(t->socket);
        if (found == t->listener->connections_.end()) return;
        if (g_object_get_data(G_OBJECT(m), "kinnest-counted")) --found->second.requests;
        found->second.last_active = g_get_monotonic_time();
      }),
      target, +[](gpointer data, GClosure*) { delete static_cast<Target*>(data); },
      GConnectFlags(0));
}

void Listener::forget(GSocket* socket) { connections_.erase(socket); }

namespace {
void forgetSocket(gpointer data, GObject* gone) {
  static_cast<Listener*>(data)->forget(reinterpret_cast<GSocket*>(gone));
}
}  // namespace

void Listener::release(SoupServerMessage* msg) {
  GSocket* socket = soup_server_message_get_socket(msg);
  auto it = connections_.find(socket);
  if (it == connections_.end()) return;
  // The socket may end in another thread: this listener no longer hears of it.
  g_object_weak_unref(G_OBJECT(socket), forgetSocket, this);
  connections_.erase(it);
}

void Listener::closeIdle() {
  const int64_t now = g_get_monotonic_time();
  for (auto& [socket, conn] : connections_) {
    if (conn.requests > 0) continue;
    if (now - conn.last_active < idle_timeout_us_) continue;
    // Shutting the socket down makes libsoup see the end of the connection and clean up itself.
    g_socket_shutdown(socket, TRUE, TRUE, nullptr);
    conn.last_active = now;  // once is enough
  }
}

}  // namespace kinnest
