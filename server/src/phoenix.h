// Phoenix channel frames in both serializer versions the hosted service speaks (1.0.0: a JSON
// object {topic, event, payload, ref}; 2.0.0: an array [join_ref, ref, topic, event, payload])
// and the postgres_changes bindings a channel asks for.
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

enum class PhoenixVersion { kV1, kV2 };

// The serializer a socket asked for with its `vsn` parameter: none means 1.0.0, as in Phoenix;
// nothing for a version this server does not speak.
std::optional<PhoenixVersion> phoenixVersion(const std::optional<std::string>& vsn);

std::optional<PhoenixFrame> parsePhoenixFrame(std::string_view text,
                                              PhoenixVersion version = PhoenixVersion::kV2);
std::string serializePhoenixFrame(const PhoenixFrame& frame,
                                  PhoenixVersion version = PhoenixVersion::kV2);
// A server push (no refs) whose topic and payload are already JSON text.
std::string serializePush(const std::string& topic_json, const std::string& event,
                          const std::string& payload_json, PhoenixVersion version);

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
