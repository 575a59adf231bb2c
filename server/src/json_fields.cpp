#include "json_fields.h"

#include "hex.h"
#include "utf8.h"

namespace kinnest {

bool jsonDepthWithin(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

nlohmann::json parseUntrustedJson(std::string_view text) {
  if (!jsonDepthWithin(text, kMaxJsonDepth))
    return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text, nullptr, false);
}

namespace {

// Checks a whole JSON text (RFC 8259, strings as well-formed UTF-8) in one pass, building nothing
// but the outline: strings are scanned, not copied, except the member names the outline keeps.
class OutlineReader {
 public:
  explicit OutlineReader(std::string_view text, std::vector<JsonMember>* members = nullptr)
      : t_(text), members_(members) {}

  bool read(nlohmann::json& outline) {
    // A byte order mark before the text is let through, as the JSON library does.
    if (t_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
    skipSpace();
    if (!value(0, &outline)) return false;
    skipSpace();
    return i_ == t_.size();
  }

  // The whole text as one JSON string, decoded.
  bool readString(std::string& decoded) {
    return more() && peek() == '"' && string(&decoded) && i_ == t_.size();
  }

 private:
  std::string_view t_;
  std::vector<JsonMember>* members_;  // where the top-level object's members go, if anywhere
  size_t i_ = 0;
  int depth_ = 0;

  bool more() const { return i_ < t_.size(); }
  char peek() const { return t_[i_]; }

  void skipSpace() {
    while (more()) {
      const char c = peek();
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++i_;
    }
  }

  // `level` 0 is the document; `slot` is where the outline of this value goes (null: nowhere).
  bool value(int level, nlohmann::json* slot) {
    if (!more()) return false;
    switch (peek()) {
      case '{':
        return object(level, slot);
      case '[':
        return array(level, slot);
      case '"': {
        if (slot) *slot = nullptr;
        return string(nullptr);
      }
      case 't':
        return literal("true", slot);
      case 'f':
        return literal("false", slot);
      case 'n':
        return literal("null", slot);
      default:
        if (slot) *slot = nullptr;
        return number();
    }
  }

  bool object(int level, nlohmann::json* slot) {
    if (++depth_ > kMaxJsonDepth) return false;
    ++i_;
    // An object's member names are kept at the top and as an element of a top-level array.
    nlohmann::json* names = nullptr;
    if (slot && level <= 1) {
      *slot = nlohmann::json::object();
      names = slot;
    } else if (slot) {
      *slot = nullptr;
    }
    skipSpace();
    if (more() && peek() == '}') {
      ++i_;
      --depth_;
      return true;
    }
    for (;;) {
      skipSpace();
      std::string name;
      if (!more() || peek() != '"' || !string(names ? &name : nullptr)) return false;
      if (names) (*names)[name] = nullptr;
      skipSpace();
      if (!more() || peek() != ':') return false;
      ++i_;
      skipSpace();
      const size_t start = i_;
      if (!value(level + 1, nullptr)) return false;
      if (members_ && level == 0) members_->push_back({std::move(name), t_.substr(start, i_ - start)});
      skipSpace();
      if (!more()) return false;
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() != '}') return false;
      ++i_;
      --depth_;
      return true;
    }
  }

  bool array(int level, nlohmann::json* slot) {
    if (++depth_ > kMaxJsonDepth) return false;
    ++i_;
    const bool keep = slot && level == 0;
    if (keep) {
      *slot = nlohmann::json::array();
    } else if (slot) {
      *slot = nullptr;
    }
    skipSpace();
    if (more() && peek() == ']') {
      ++i_;
      --depth_;
      return true;
    }
    for (;;) {
      skipSpace();
      nlohmann::json element;
      if (!value(level + 1, keep ? &element : nullptr)) return false;
      if (keep) slot->push_back(element.is_object() ? std::move(element) : nlohmann::json());
      skipSpace();
      if (!more()) return false;
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() != ']') return false;
      ++i_;
      --depth_;
      return true;
    }
  }

  bool literal(std::string_view word, nlohmann::json* slot) {
    if (t_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    if (slot) *slot = nullptr;
    return true;
  }

  bool digits() {
    const size_t from = i_;
    while (more() && peek() >= '0' && peek() <= '9') ++i_;
    return i_ > from;
  }

  bool number() {
    if (more() && peek() == '-') ++i_;
    if (!more()) return false;
    if (peek() == '0') {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    if (more() && peek() == '.') {
      ++i_;
      if (!digits()) return false;
    }
    if (more() && (peek() == 'e' || peek() == 'E')) {
      ++i_;
      if (more() && (peek() == '+' || peek() == '-')) ++i_;
      if (!digits()) return false;
    }
    return true;
  }

  // The four hex digits after "\u"; -1 when they are not.
  int escapedUnit() {
    if (t_.size() - i_ < 4) return -1;
    int unit = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = hex_digit_value(t_[i_ + static_cast<size_t>(k)]);
      if (d < 0) return -1;
      unit = unit * 16 + d;
    }
    i_ += 4;
    return unit;
  }

  // One UTF-8 encoded character from a lead byte of 0x80 or more: well formed, no overlong form,
  // no surrogate, nothing past U+10FFFF.
  bool multiByte() {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(t_[i_ + k]); };
    const kinnest::Utf8Lead lead = kinnest::utf8_lead(byte(0));
    const size_t length = lead.length;
    if (length == 0 || t_.size() - i_ < length) return false;
    for (size_t k = 1; k < length; ++k) {
      if (!kinnest::utf8_continues(lead, k, byte(k))) return false;
    }
    i_ += length;
    return true;
  }

  // A string from its opening quote; its decoded text goes to `decoded` when asked for.
  bool string(std::string* decoded) {
    const size_t open = i_++;
    bool escaped = false;
    for (;;) {
      // The common run of plain characters first.
      while (more()) {
        const auto c = static_cast<unsigned char>(peek());
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        ++i_;
      }
      if (!more()) return false;
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++i_;
        break;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!multiByte()) return false;
        continue;
      }
      // A backslash.
      escaped = true;
      ++i_;
      if (!more()) return false;
      const char e = peek();
      ++i_;
      if (e == 'u') {
        const int unit = escapedUnit();
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          // A high surrogate is only half a character: its low half must follow.
          if (t_.substr(i_, 2) != "\\u") return false;
          i_ += 2;
          const int second = escapedUnit();
          if (second < 0xDC00 || second > 0xDFFF) return false;
        }
      } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' &&
                 e != 'r' && e != 't') {
        return false;
      }
    }
    if (!decoded) return true;
    const std::string_view raw = t_.substr(open, i_ - open);
    if (!escaped) {
      decoded->assign(raw.substr(1, raw.size() - 2));
      return true;
    }
    nlohmann::json name = nlohmann::json::parse(raw, nullptr, false);
    if (!name.is_string()) return false;
    *decoded = name.get<std::string>();
    return true;
  }
};

}  // namespace

nlohmann::json outlineUntrustedJson(std::string_view text) {
  nlohmann::json outline;
  if (!OutlineReader(text).read(outline)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return outline;
}

nlohmann::json outlineUntrustedJson(std::string_view text, std::vector<JsonMember>& members) {
  members.clear();
  nlohmann::json outline;
  if (!OutlineReader(text, &members).read(outline)) {
    members.clear();
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  return outline;
}

std::optional<std::string> decodeJsonString(std::string_view raw) {
  std::string decoded;
  if (!OutlineReader(raw).readString(decoded)) return std::nullopt;
  return decoded;
}

}  // namespace kinnest
