#include "listener.h"

#include <poll.h>

namespace kinnest {

namespace {

struct Target {
  Listener* listener;
  GSocket* socket;
};

void forgetSocket(gpointer data, GObject* gone);

}  // namespace

Listener::Listener(SoupServer* server, int backlog, int idle_timeout_seconds)
    : server_(server),
      backlog_(backlog),
      idle_timeout_us_(int64_t{idle_timeout_seconds} * G_USEC_PER_SEC) {
  started_handler_ =
      g_signal_connect(server_, "request-started", G_CALLBACK(onRequestStarted), this);
  idle_timer_ = g_timeout_add_seconds(
      1,
      +[](gpointer self) -> gboolean {
        static_cast<Listener*>(self)->closeIdle();
        return G_SOURCE_CONTINUE;
      },
      this);
  accept_timer_ = g_timeout_add(
      250,
      +[](gpointer self) -> gboolean {
        static_cast<Listener*>(self)->watchAccepting();
        return G_SOURCE_CONTINUE;
      },
      this);
}

Listener::~Listener() {
  if (started_handler_) g_signal_handler_disconnect(server_, started_handler_);
  if (idle_timer_) g_source_remove(idle_timer_);
  if (accept_timer_) g_source_remove(accept_timer_);
  for (auto& [socket, conn] : connections_) g_object_weak_unref(G_OBJECT(socket), forgetSocket, this);
  if (socket_) g_object_unref(socket_);
}

Result<Done, std::string> Listener::listen(GSocketAddress* address) {
  g_autoptr(GError) gerror = nullptr;
  socket_ = g_socket_new(g_socket_address_get_family(address), G_SOCKET_TYPE_STREAM,
                         G_SOCKET_PROTOCOL_TCP, &gerror);
  if (!socket_) return std::string(gerror->message);
  g_socket_set_listen_backlog(socket_, backlog_);
  // A listener woken with nothing to take must not wait in accept (with a second listener on the
  // socket, the other one may have taken it): it gives up instead, and watchAccepting sees to it.
  g_socket_set_blocking(socket_, FALSE);
  if (!g_socket_bind(socket_, address, TRUE, &gerror) || !g_socket_listen(socket_, &gerror) ||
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

void Listener::markUpgraded(SoupServerMessage* msg) {
  auto it = connections_.find(soup_server_message_get_socket(msg));
  if (it != connections_.end()) it->second.upgraded = true;
}

void Listener::closeIdle() {
  const int64_t now = g_get_monotonic_time();
  for (auto& [socket, conn] : connections_) {
    if (conn.upgraded || conn.requests > 0) continue;
    if (now - conn.last_active < idle_timeout_us_) continue;
    // Shutting the socket down makes libsoup see the end of the connection and clean up itself.
    g_socket_shutdown(socket, TRUE, TRUE, nullptr);
    conn.last_active = now;  // once is enough
  }
}

}  // namespace kinnest
