// Timers on a given GLib context: the server's HTTP threads each run their own, where
// g_timeout_add and g_source_remove would reach only the default one.
#pragma once

#include <glib.h>

namespace kinnest {

// Attaches `source` (a timeout source) to `context` with `fn(data)` as its callback; the id it
// returns is the context's.
inline guint attachTimer(GMainContext* context, GSource* source, GSourceFunc fn, gpointer data) {
  g_source_set_callback(source, fn, data, nullptr);
  const guint id = g_source_attach(source, context);
  g_source_unref(source);
  return id;
}

// Removes the timer `id` of `context`, if it is still there.
inline void removeTimer(GMainContext* context, guint id) {
  if (GSource* source = g_main_context_find_source_by_id(context, id)) g_source_destroy(source);
}

}  // namespace kinnest
