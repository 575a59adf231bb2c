// libsoup glue: turns SoupServerMessages into HttpRequests for App and answers them, with CORS.
#pragma once

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "app.h"
#include "cors.h"
#include "listener.h"
#include "gobject_ptr.h"
#include "realtime.h"
#include "result.h"

namespace kinnest {

class HttpServer {
 public:
  HttpServer(App& app, RealtimeHub& realtime);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  // Listens on the settings' address, or says why it cannot.
  Result<Done, std::string> listen();

 private:
  static void onRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                        gpointer self);
  static void onEarly(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                      gpointer self);
  static void onWebsocket(SoupServer*, SoupServerMessage* msg, const char* path,
                          SoupWebsocketConnection* connection, gpointer self);
  App& app_;
  RealtimeHub& realtime_;
  GObjectPtr<SoupServer> server_;
  std::unique_ptr<Listener> listener_;
  guint trim_timer_ = 0;
  void trimSoon();
};

}  // namespace kinnest
