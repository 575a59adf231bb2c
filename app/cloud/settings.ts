// The two backend settings are fixed when the page is built (Vite defines the constants from
// KINNEST_BACKEND_URL / KINNEST_BACKEND_ANON_KEY). Outside a Vite build (Node integration tests)
// the constants do not exist and both settings read as empty.

export const backendUrl: string =
  typeof __KINNEST_BACKEND_URL__ === "string" ? __KINNEST_BACKEND_URL__ : "";

export const backendAnonKey: string =
  typeof __KINNEST_BACKEND_ANON_KEY__ === "string" ? __KINNEST_BACKEND_ANON_KEY__ : "";

export interface BackendSettings {
  url: string;
  anonKey: string;
}

export const buildSettings: BackendSettings = { url: backendUrl, anonKey: backendAnonKey };

export const notConfiguredMessage = "Supabase not configured";
