#include "prepared_assets.h"

#include <utility>

#include "brotli_codec.h"

namespace kinnest {
namespace {

std::map<std::string, std::vector<std::uint8_t>, std::less<>> decompress_all(
    std::span<const Asset> table) {
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> bodies;
  for (const Asset& asset : table) {
    // A corrupt file is left out: its request decompresses it again and answers the error then.
    if (auto bytes = brotli_decompress(asset.compressed)) {
      bodies.emplace(std::string(asset.key), std::move(*bytes));
    }
  }
  return bodies;
}

}  // namespace

PreparedAssets::PreparedAssets(std::span<const Asset> table)
    : pending_(std::async(std::launch::async, decompress_all, table)) {}

std::optional<std::vector<std::uint8_t>> PreparedAssets::take(std::string_view key) {
  if (pending_.valid()) bodies_ = pending_.get();
  const auto it = bodies_.find(key);
  if (it == bodies_.end()) return std::nullopt;
  std::vector<std::uint8_t> bytes = std::move(it->second);
  bodies_.erase(it);
  return bytes;
}

}  // namespace kinnest
