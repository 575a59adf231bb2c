/*
 * Maps a request path to an embedded file and returns its bytes with a content type. The path is
 * normalised and decoded, then tried as several table keys; if none fits, the index page answers.
 * Bytes come from the prepared set if it still has them, otherwise from decompression. A missing
 * index page or a broken stream gives a 500 answer with a plain text message.
 */
#include "asset_answer.h"

#include <algorithm>
#include <optional>

#include "brotli_codec.h"
#include "content_type.h"
#include "hex.h"
#include "utf8.h"

namespace kinnest {
namespace {

constexpr std::string_view kIndexKey = "/index.html";

void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// Replaces every ill-formed UTF-8 subsequence with U+FFFD (one per maximal subpart).
std::string utf8_lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    if (b0 < 0x80) {
      out += static_cast<char>(b0);
      ++i;
      continue;
    }
    const kinnest::Utf8Lead lead = kinnest::utf8_lead(b0);
    const std::size_t length = lead.length;
    // A byte that cannot start a sequence is replaced on its own.
    if (length == 0) {
      append_replacement(out);
      ++i;
      continue;
    }
    // Counts how many bytes of the sequence are well-formed. For E2 82 41 the lead asks for 3
    // bytes but 41 does not continue it, so valid is 2: one U+FFFD replaces E2 82, and the scan
    // resumes at 41, which is kept as "A".
    std::size_t valid = 1;
    while (valid < length && i + valid < in.size() &&
           kinnest::utf8_continues(lead, valid, static_cast<unsigned char>(in[i + valid]))) {
      ++valid;
    }
    if (valid == length) {
      out.append(in.substr(i, length));
    } else {
      append_replacement(out);
    }
    i += valid;
  }
  return out;
}

// Returns a pointer into the table itself, or nullptr when no key is equal.
const Asset* find_asset(std::span<const Asset> table, std::string_view key) {
  const auto it =
      std::find_if(table.begin(), table.end(), [&](const Asset& a) { return a.key == key; });
  return it == table.end() ? nullptr : &*it;
}

AssetAnswer error_answer(std::string message) {
  AssetAnswer answer;
  answer.status = 500;
  answer.content_type = "text/plain; charset=utf-8";
  answer.body.assign(message.begin(), message.end());
  return answer;
}

// Steps 1 to 3: the path without one trailing "/", decoded, without its leading "/".
std::string normalise_path(std::string_view request_path) {
  // Done before decoding, so an escaped slash at the end survives: "/docs/" gives "docs", but
  // "/docs%2F" gives "docs/". "/" becomes empty and so "index.html".
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode_lossy(request_path);
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text; "%4" at the end or "%zz" is copied as it stands. "%41"
    // gives 4 * 16 + 1 = 65, "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_digit_value(text[i + 1]);
      const int lo = hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  // Checked once all bytes are decoded, because one character can span several escapes: "%C3%A9"
  // is a single "é".
  return utf8_lossy(bytes);
}

std::string resolve_asset_key(std::string_view request_path, std::span<const Asset> table) {
  const std::string path = normalise_path(request_path);
  // "/about" is tried as "/about", "/about.html" and "/about/index.html"; the first key in the
  // table wins.
  for (std::string candidate : {"/" + path, "/" + path + ".html", "/" + path + "/index.html"}) {
    if (find_asset(table, candidate) != nullptr) return candidate;
  }
  return {};
}

AssetAnswer answer_asset_request(std::string_view request_path, std::span<const Asset> table,
                                 PreparedAssets* prepared) {
  std::string key = resolve_asset_key(request_path, table);
  const bool fell_back = key.empty();
  if (fell_back) key = kIndexKey;
  const Asset* asset = find_asset(table, key);
  // Reached just when the fallback itself is absent, since a resolved key is known to be in the
  // table.
  if (asset == nullptr) {
    return error_answer("Kinnest: no embedded file answers \"" + std::string(request_path) +
                        "\" and the build holds no \"/index.html\" to fall back on");
  }
  std::optional<std::vector<std::uint8_t>> bytes;
  // Taking removes the entry, so a later request for the same file decompresses it again.
  if (prepared != nullptr) bytes = prepared->take(key);
  if (!bytes) bytes = brotli_decompress(asset->compressed);
  if (!bytes) {
    return error_answer("Kinnest: the embedded file \"" + key + "\" is corrupt");
  }
  AssetAnswer answer;
  // Needs both the key and the bytes, so it must come before they are moved into the answer.
  answer.content_type = std::string(content_type_for(key, *bytes));
  answer.body = std::move(*bytes);
  answer.key = std::move(key);
  answer.fell_back_to_index = fell_back;
  return answer;
}

}  // namespace kinnest
