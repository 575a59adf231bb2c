// libsoup glue: turns SoupServerMessages into HttpRequests for App and answers them, with CORS.
#pragma once

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "app.h"
#include "cors.h"
#include "listener.h"
#include "realtime.h"

namespace kinnest {

class HttpServer {
 public:
  HttpServer(App& app, RealtimeHub& realtime);
  ~HttpServer();
  // Listens on the settings' address; false with `error` set when it cannot.
  bool listen(std::string& error);

 private:
  static void onRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                        gpointer self);
  static void onEarly(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                      gpointer self);
  static void onWebsocket(SoupServer*, SoupServerMessage* msg, const char* path,
                          SoupWebsocketConnection* connection, gpointer self);
  App& app_;
  RealtimeHub& realtime_;
  SoupServer* server_ = nullptr;
  std::unique_ptr<Listener> listener_;
  guint trim_timer_ = 0;
  void trimSoon();
};

}  // namespace kinnest
