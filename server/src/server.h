// libsoup glue: turns SoupServerMessages into HttpRequests for App and answers them, with CORS.
//
// The HTTP work runs on several threads, each with its own GMainContext, SoupServer and socket on
// the port (the system spreads the connections over them): reading and parsing a request, its
// body, writing the answer, and the data API's requests, whose shared state (the token cache, the
// schema cache, the data API's pool) is safe across threads. Everything else stays on the main
// loop as before: each other request is handed to App there, and its answer handed back to the
// thread that read it. A connection that becomes a WebSocket is handed to the main loop whole,
// where the realtime hub keeps it.
#pragma once

#include <libsoup/soup.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "cors.h"
#include "realtime.h"
#include "result.h"

namespace kinnest {

class HttpServer {
 public:
  HttpServer(App& app, RealtimeHub& realtime);
  // Stops the HTTP threads; each closes its connections in its own thread.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  // Listens on the settings' address, or says why it cannot.
  Result<Done, std::string> listen();

  class Thread;
  // A WebSocket handshake answered by an HTTP thread: what the main loop needs to go on with it.
  struct Upgrade;

 private:
  friend class Thread;
  // Gives `req` to App's `handler` (App::handle on the main loop, App::handleDataApi on any
  // thread), answering 500 for what it throws.
  void handle(HttpRequest req, Respond respond, void (App::*handler)(HttpRequest, Respond));
  // Main loop only.
  void acceptWebsocket(Upgrade& upgrade);

  App& app_;
  RealtimeHub& realtime_;
  std::vector<std::unique_ptr<Thread>> threads_;
};

}  // namespace kinnest
