/*
 * Walks the option table with setenv, whose zero last argument preserves values already set.
 */
#include "engine_options.h"

#include <cstdlib>

namespace kinnest {

void set_web_engine_options() {
  for (const EngineOption& option : kWebEngineOptions) {
    setenv(option.variable, option.value, /*overwrite=*/0);
  }
}

}  // namespace kinnest
