// The page's files decompressed ahead of their requests, on a thread of its own while the shell
// starts, so that the page's first requests are answered without decompressing on the main thread
// (the script's Brotli took 2-3 ms there, while the web process waited for the script).
#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asset_table.h"

namespace kinnest {

class PreparedAssets {
 public:
  // Nothing prepared: every request decompresses its file when it comes.
  PreparedAssets() = default;
  // Starts decompressing every file of `table` on a thread; `table` outlives this object.
  explicit PreparedAssets(std::span<const Asset> table);

  PreparedAssets(PreparedAssets&&) = default;
  PreparedAssets& operator=(PreparedAssets&&) = default;

  // The decompressed bytes of the file under `key`, handed out once (a later request for the same
  // file decompresses it again, so no copy stays in memory once the page has loaded). Waits for the
  // thread if it is still at work. Nullopt when nothing was prepared for `key`, it was taken already,
  // or its stream is corrupt. Called from one thread only.
  std::optional<std::vector<std::uint8_t>> take(std::string_view key);

 private:
  using Bodies = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;
  std::future<Bodies> pending_;
  Bodies bodies_;
};

}  // namespace kinnest
