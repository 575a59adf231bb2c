#include "json_fields.h"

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

// SAX handler that keeps levels 1 and 2 of the document and only the names at level 2.
class Outline : public nlohmann::json_sax<nlohmann::json> {
 public:
  nlohmann::json result;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(nlohmann::json::object()); }
  bool start_array(std::size_t) override { return open(nlohmann::json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (depth_ == 1) {
      result[name] = nullptr;
    } else if (depth_ == 2 && result.is_array()) {
      result.back()[name] = nullptr;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  int depth_ = 0;

  bool scalar() {
    if (depth_ == 0) result = nullptr;
    if (depth_ == 1 && result.is_array()) result.push_back(nullptr);
    return true;
  }
  bool open(nlohmann::json empty) {
    if (depth_ == 0) {
      result = std::move(empty);
    } else if (depth_ == 1 && result.is_array()) {
      result.push_back(empty.is_object() ? nlohmann::json::object() : nlohmann::json());
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
};

}  // namespace

nlohmann::json outlineUntrustedJson(std::string_view text) {
  if (!jsonDepthWithin(text, kMaxJsonDepth))
    return nlohmann::json(nlohmann::json::value_t::discarded);
  Outline outline;
  if (!nlohmann::json::sax_parse(text, &outline, nlohmann::json::input_format_t::json, true)) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  return std::move(outline.result);
}

}  // namespace kinnest
