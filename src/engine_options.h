#pragma once

// The JavaScript engine's settings for the page's web process. WebKit starts that process with the
// shell's environment, and JavaScriptCore reads its options from JSC_* variables there.

namespace kinnest {

struct EngineOption {
  const char* variable;
  const char* value;
};

// Without the FTL tier, the engine's last optimising compiler: in the first seconds of a start it
// compiled the sync's fingerprint of the loaded document, which cost about 5 MiB (3.3 MiB of the web
// process's own memory and 1.6 MiB of the engine's code mapped in; see bench/README.md "Shell"),
// while the DFG tier's code runs that fingerprint of a one-year document in 6–8 ms against 4–8 ms.
inline constexpr EngineOption kWebEngineOptions[] = {{"JSC_useFTLJIT", "false"}};

// Puts kWebEngineOptions into this process's environment, before any web process starts; a variable
// already set (a developer comparing the tiers) keeps its value. Call it before any thread starts.
void set_web_engine_options();

}  // namespace kinnest
