/*
 * Translates between websocket text and PhoenixFrame in two wire layouts, and decides which row
 * changes a channel's bindings ask for. The version found from vsn selects the layout for both
 * parsing and writing. parseChangeBinding checks a client's binding once, with parseChangeFilter
 * for its filter, and bindingMatches then relies on that checked form for each change. Bad input
 * comes back as nullopt or an error text.
 */
#include "phoenix.h"

#include "json_fields.h"

namespace kinnest {

// The match is exact: "2.0" or an empty value gives nothing, while an absent parameter gives kV1.
std::optional<PhoenixVersion> phoenixVersion(const std::optional<std::string>& vsn) {
  if (!vsn || *vsn == "1.0.0") return PhoenixVersion::kV1;
  if (*vsn == "2.0.0") return PhoenixVersion::kV2;
  return std::nullopt;
}

std::optional<PhoenixFrame> parsePhoenixFrame(std::string_view text, PhoenixVersion version) {
  nlohmann::json doc = parseUntrustedJson(text);
  // Refs stay JSON values so that a reply can echo them unchanged, null included; a numeric ref
  // makes the frame invalid.
  const auto is_ref = [](const nlohmann::json& v) { return v.is_null() || v.is_string(); };
  PhoenixFrame frame;
  nlohmann::json payload;
  if (version == PhoenixVersion::kV1) {
    if (!doc.is_object()) return std::nullopt;
    const auto member = [&](const char* name) {
      // A missing member reads as null, which is_ref accepts but the text checks on topic and
      // event do not.
      return doc.contains(name) ? doc[name] : nlohmann::json(nullptr);
    };
    frame.join_ref = member("join_ref");
    frame.ref = member("ref");
    const nlohmann::json topic = member("topic"), event = member("event");
    if (!is_ref(frame.join_ref) || !is_ref(frame.ref) || !topic.is_string() || !event.is_string()) {
      return std::nullopt;
    }
    frame.topic = topic.get<std::string>();
    frame.event = event.get<std::string>();
    payload = member("payload");
  } else {
    if (!doc.is_array() || doc.size() != 5) return std::nullopt;
    if (!is_ref(doc[0]) || !is_ref(doc[1]) || !doc[2].is_string() || !doc[3].is_string()) {
      return std::nullopt;
    }
    frame.join_ref = doc[0];
    frame.ref = doc[1];
    frame.topic = doc[2].get<std::string>();
    frame.event = doc[3].get<std::string>();
    payload = doc[4];
  }
  // A payload of null, a list or text becomes {}, so callers can look up members without testing
  // its type.
  frame.payload = payload.is_object() ? payload : nlohmann::json::object();
  return frame;
}

std::string serializePhoenixFrame(const PhoenixFrame& frame, PhoenixVersion version) {
  if (version == PhoenixVersion::kV1) {
    // Phoenix's 1.0.0 serializer carries no join_ref.
    return nlohmann::json{{"topic", frame.topic},
                          {"event", frame.event},
                          {"payload", frame.payload},
                          {"ref", frame.ref}}
        .dump();
  }
  return nlohmann::json::array({frame.join_ref, frame.ref, frame.topic, frame.event, frame.payload})
      .dump();
}

// topic_json and payload_json are pasted in unescaped, so each must be one complete JSON value;
// event is plain text and is quoted here.
std::string serializePush(const std::string& topic_json, const std::string& event,
                          const std::string& payload_json, PhoenixVersion version) {
  const std::string event_json = nlohmann::json(event).dump();
  if (version == PhoenixVersion::kV1) {
    return "{\"topic\":" + topic_json + ",\"event\":" + event_json +
           ",\"payload\":" + payload_json + ",\"ref\":null}";
  }
  return "[null,null," + topic_json + "," + event_json + "," + payload_json + "]";
}

std::optional<EqFilter> parseChangeFilter(std::string_view text) {
  // The first "=eq." splits the text, so "id=eq.a=eq.b" gives column "id" and value "a=eq.b". An
  // empty value is accepted, an empty column is not.
  const size_t eq = text.find("=eq.");
  if (eq == std::string_view::npos || eq == 0) return std::nullopt;
  EqFilter filter{std::string(text.substr(0, eq)), std::string(text.substr(eq + 4))};
  for (char c : filter.column) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return std::nullopt;
  }
  return filter;
}

BindingParse parseChangeBinding(const nlohmann::json& entry) {
  BindingParse result;
  if (!entry.is_object()) {
    result.error = "postgres_changes binding must be an object";
    return result;
  }
  ChangeBinding binding;
  // Copied before the defaults are filled in, so the join reply echoes what the client sent.
  binding.original = entry;
  // Null stands for a missing member; any other type than text is refused.
  for (const char* name : {"event", "schema", "table", "filter"}) {
    if (entry.contains(name) && !entry[name].is_string() && !entry[name].is_null()) {
      result.error = std::string("postgres_changes binding field '") + name + "' must be text";
      return result;
    }
  }
  binding.event = stringMember(entry, "event").value_or("*");
  binding.schema = stringMember(entry, "schema").value_or("public");
  binding.table = stringMember(entry, "table").value_or("");
  if (binding.event != "*" && binding.event != "INSERT" && binding.event != "UPDATE" &&
      binding.event != "DELETE") {
    result.error = "unknown event " + binding.event;
    return result;
  }
  // bindingMatches compares table names literally, so "*" would never match a table here, unlike
  // "*" as event.
  if (binding.table.empty() || binding.table == "*") {
    result.error = "postgres_changes binding needs a table";
    return result;
  }
  if (auto filter = stringMember(entry, "filter"); filter && !filter->empty()) {
    binding.filter = parseChangeFilter(*filter);
    if (!binding.filter) {
      result.error = "only filters of the form column=eq.value are supported";
      return result;
    }
  }
  result.binding = std::move(binding);
  return result;
}

bool bindingMatches(const ChangeBinding& binding, std::string_view schema, std::string_view table,
                    std::string_view op, const nlohmann::json& record) {
  if (binding.schema != schema || binding.table != table) return false;
  if (binding.event != "*" && binding.event != op) return false;
  if (!binding.filter) return true;
  // The record may hold only some columns, but the filter's must be among them or the change does
  // not match.
  if (!record.is_object() || !record.contains(binding.filter->column)) return false;
  const nlohmann::json& v = record[binding.filter->column];
  // Without this, dump() would turn null into the text null, and a filter for that word would
  // match.
  if (v.is_null()) return false;
  // Text is compared without quotes, other values as JSON writes them: 7 matches "7" and true
  // matches "true".
  const std::string text = v.is_string() ? v.get<std::string>() : v.dump();
  return text == binding.filter->value;
}

}  // namespace kinnest
