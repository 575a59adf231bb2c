// The server's listening socket and the connections libsoup accepts on it. libsoup stops
// accepting for good after one failed accept (no descriptors left: its listener drops its
// watch), takes the system's default backlog, and keeps idle keep-alive connections open without
// end; this class opens the socket with a backlog for bursts, listens again when libsoup's
// listener has died, and closes connections that stay idle. Several listeners may share one
// port (each its own socket, opened with SO_REUSEPORT): the system spreads the connections over
// them. A listener and its server belong to one thread, whose context runs its timers.
#pragma once

#include <libsoup/soup.h>

#include <map>
#include <string>

#include "result.h"

namespace kinnest {

class Listener {
 public:
  // `context` runs the listener's timers: the one its server runs in.
  Listener(SoupServer* server, GMainContext* context, int backlog, int idle_timeout_seconds);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Listens on `address`, or says why it cannot. `shared`: the port is shared with other
  // listeners of this process (SO_REUSEPORT).
  Result<Done, std::string> listen(GSocketAddress* address, bool shared);

  // A connection that became a WebSocket leaves this listener (it may live on in another thread):
  // it is the realtime hub's to time out.
  void release(SoupServerMessage* msg);
  void forget(GSocket* socket);  // libsoup let go of it

 private:
  struct Connection {
    int64_t last_active = 0;  // g_get_monotonic_time()
    int requests = 0;         // whose headers arrived and that are not answered yet
  };
  static void onRequestStarted(SoupServer*, SoupServerMessage* msg, gpointer self);
  void closeIdle();  // every second
  void watchAccepting();  // every 250 ms

  SoupServer* server_;
  GMainContext* context_;
  int backlog_;
  int64_t idle_timeout_us_;
  GSocket* socket_ = nullptr;  // owned
  guint idle_timer_ = 0;
  guint accept_timer_ = 0;
  gulong started_handler_ = 0;
  uint64_t accepted_ = 0;     // connections seen so far
  uint64_t accepted_at_last_look_ = 0;
  int stalled_looks_ = 0;     // looks that found connections waiting and none taken
  std::map<GSocket*, Connection> connections_;  // keyed by libsoup's socket, not referenced
};

}  // namespace kinnest
