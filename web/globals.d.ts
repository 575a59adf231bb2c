declare const __KINNEST_BACKEND_URL__: string;
declare const __KINNEST_BACKEND_ANON_KEY__: string;
