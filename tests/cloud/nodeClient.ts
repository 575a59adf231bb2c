// The page's backend client as the Node tests make it: the session kept in memory (Node has no local
// storage) and the WebSocket class of the ws package (Node 20 has none of its own).
import WebSocket from "ws";
import { createBackendClient, type BackendClient, type SessionStorage } from "../../app/cloud/client";
import type { BackendSettings } from "../../app/cloud/settings";

function memoryStorage(): SessionStorage {
  const items = new Map<string, string>();
  return {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
    removeItem: (key) => void items.delete(key),
  };
}

/** A client of its own for one test user; `fetchThrough` stands in for the runtime's fetch. */
export function nodeBackendClient(settings: BackendSettings, fetchThrough?: typeof fetch): BackendClient {
  const client = createBackendClient(settings, {
    storage: memoryStorage(),
    webSocket: WebSocket,
    fetch: fetchThrough,
  });
  if (!client) throw new Error("no backend client: a backend setting is empty");
  return client;
}
