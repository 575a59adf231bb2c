// Phoenix channel frames (protocol v2: [join_ref, ref, topic, event, payload]) and the
// postgres_changes bindings a channel asks for.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kinnest {

struct PhoenixFrame {
  nlohmann::json join_ref;  // string or null
  nlohmann::json ref;       // string or null
  std::string topic;
  std::string event;
  nlohmann::json payload;
};

std::optional<PhoenixFrame> parsePhoenixFrame(std::string_view text);
std::string serializePhoenixFrame(const PhoenixFrame& frame);

struct EqFilter {
  std::string column;
  std::string value;
};

struct ChangeBinding {
  std::string event;  // "*", "INSERT", "UPDATE" or "DELETE"
  std::string schema;
  std::string table;
  std::optional<EqFilter> filter;
  nlohmann::json original;  // echoed back in the join reply
};

// "household_id=eq.<value>"; nothing for any other form.
std::optional<EqFilter> parseChangeFilter(std::string_view text);

// One binding of config.postgres_changes; an error text when it is not one this server serves.
struct BindingParse {
  std::optional<ChangeBinding> binding;
  std::string error;
};
BindingParse parseChangeBinding(const nlohmann::json& entry);

// Whether a committed change of `op` on schema.table with row `record` is one the binding asks for.
bool bindingMatches(const ChangeBinding& binding, std::string_view schema, std::string_view table,
                    std::string_view op, const nlohmann::json& record);

}  // namespace kinnest
