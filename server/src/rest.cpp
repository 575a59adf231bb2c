// /rest/v1: the data API subset, each request one transaction under the caller's role and claims.
#include <glib.h>

#include "app.h"
#include "json_fields.h"
#include "request_checks.h"

namespace kinnest {

namespace {

HttpResponse restError(const RestError& e) { return jsonResponse(e.status, e.toJson()); }

RestError makeError(int status, std::string code, std::string message,
                    std::optional<std::string> details = std::nullopt,
                    std::optional<std::string> hint = std::nullopt) {
  RestError e;
  e.status = status;
  e.code = std::move(code);
  e.message = std::move(message);
  e.details = std::move(details);
  e.hint = std::move(hint);
  return e;
}

// The database's own message, detail and hint go to the client. The role affects only the status:
// 42501, for one, gives 401 to "anon" and 403 to any other role.
RestError fromDbError(const DbError& e, const Caller& caller) {
  RestError r;
  r.status = statusForSqlState(e.sqlstate, caller.role != "anon");
  r.code = e.sqlstate;
  r.message = e.what();
  if (!e.detail.empty()) r.details = e.detail;
  if (!e.hint.empty()) r.hint = e.hint;
  return r;
}

RestError unavailableError(const std::string& why) {
  return makeError(503, "PGRST000", "Could not connect with the database", why);
}

HttpResponse callerError(CallerProblem problem) {
  switch (problem) {
    case CallerProblem::kNoApiKey:
      return jsonResponse(401, {{"message", "No API key found in request"},
                                {"hint", "No `apikey` request header or url param was found."}});
    case CallerProblem::kBadApiKey:
      return jsonResponse(401, {{"message", "Invalid API key"}});
    case CallerProblem::kExpiredToken:
      return restError(makeError(401, "PGRST303", "JWT expired"));
    case CallerProblem::kBadRole:
      return restError(makeError(401, "PGRST301", "JWT role is not one this API serves"));
    case CallerProblem::kBadToken:
    default:
      return restError(makeError(401, "PGRST301", "JWT could not be decoded or verified"));
  }
}

// Thrown inside the transaction to roll it back and answer with the error.
struct Abort {
  RestError error;
};

// The answer for the exception being handled, called from a catch block.
HttpResponse failureAnswer(const Caller& caller) {
  try {
    // Rethrows the exception in flight to sort it by type. Called with no exception being handled,
    // this would end the program.
    throw;
  } catch (const Abort& a) {
    return restError(a.error);
  } catch (const DbUnavailable& e) {
    return restError(unavailableError(e.what()));
  } catch (const DbError& e) {
    return restError(fromDbError(e, caller));
  } catch (const std::exception& e) {
    // The text of an unexpected exception goes to the log only; the client gets a fixed message.
    g_warning("rest: %s", e.what());
    return restError(makeError(500, "XX000", "The server could not answer this request"));
  }
}

// `inserted` is read for POST alone, where it tells new rows from updated ones; selects and
// function calls report 0.
struct Outcome {
  std::string rows_json = "[]";
  long affected = 0;
  long inserted = 0;
};

// What a statement made of rows: its result columns when it `returns_rows` (see SqlStatement),
// otherwise its command status.
Outcome outcomeOf(const PgResult& r, bool returns_rows) {
  Outcome out;
  if (returns_rows) {
    // Statements that return rows yield a single row of three columns: the rows as JSON text, the
    // row count and the inserted count. The statement builders and the selects in rpc must keep
    // this order.
    out.rows_json = cell(r, 0, 0);
    out.affected = std::stol(cell(r, 0, 1));
    out.inserted = std::stol(cell(r, 0, 2));
  } else {
    // PQcmdTuples gives an empty string for a command without a row count, and std::stol would
    // throw on it.
    const char* n = PQcmdTuples(r.get());
    out.affected = n && *n ? std::stol(n) : 0;
    // An upsert always returns rows (see finishInsert), so an insert that gets here updated
    // nothing and its row count is the inserted count.
    out.inserted = out.affected;
  }
  return out;
}

RestError sessionEnded() { return makeError(401, "PGRST301", "JWT session has ended"); }

RestError singularityError(long rows) {
  return makeError(406, "PGRST116", "Cannot coerce the result to a single JSON object",
                   "The result contains " + std::to_string(rows) + " rows");
}

// The request's statement as the caller, in a transaction that goes to the database in one trip.
Outcome runAsCaller(Db& db, const Caller& caller, const HttpRequest& req, SqlStatement st) {
  std::optional<Statement> context = callerContext(caller, req);
  if (!context) throw Abort{sessionEnded()};
  const bool returns_rows = st.returns_rows;
  try {
    std::vector<Statement> statements;
    // The context has to come first, since it puts the caller's role and claims in force for the
    // statement after it. That is why the answer is read from results[1].
    statements.push_back(std::move(*context));
    statements.push_back({std::move(st.sql), std::move(st.params)});
    std::vector<PgResult> results = db.transactionInOneTrip(statements);
    return outcomeOf(results[1], returns_rows);
  } catch (const DbError& e) {
    // Only the context statement, number 0, can report an ended session. The same state raised by
    // the caller's own statement stays a database error and is passed on.
    if (e.statement == 0 && e.sqlstate == kSessionEndedState) throw Abort{sessionEnded()};
    throw;
  }
}

// The same for a request whose answer is one object: the statement must have made or matched
// exactly one row, which is checked before the transaction commits (a round trip per statement).
Outcome runAsCallerForOneRow(Db& db, const Caller& caller, const HttpRequest& req,
                             const SqlStatement& st) {
  return db.transaction([&] {
    if (!enterAsCaller(db, caller, req)) throw Abort{sessionEnded()};
    Outcome o = outcomeOf(db.exec(st.sql, st.params), st.returns_rows);
    // Throwing inside the lambda keeps the transaction from committing: a delete that matched 3
    // rows is undone and answered with 406.
    if (o.affected != 1) throw Abort{singularityError(o.affected)};
    return o;
  });
}

// "[x]" -> "x" for the one-object Accept (json_agg writes exactly one element here).
std::string singleElement(const std::string& array_json) {
  // Searching from both ends keeps brackets inside the object: for [{"t":[1]}] open is 0 and close
  // is 10, which leaves {"t":[1]}. Callers must have made sure there is exactly one element, as
  // runAsCallerForOneRow does.
  const size_t open = array_json.find('[');
  const size_t close = array_json.rfind(']');
  return array_json.substr(open + 1, close - open - 1);
}

std::string contentRange(long rows) {
  return rows > 0 ? "0-" + std::to_string(rows - 1) + "/*" : "*/*";
}

}  // namespace

// Answers at once when the identity, query text, schema, method or table name is refused.
// Otherwise it queues a job on data_pool_ that fills `result`, and the completion callback hands
// that to respond. Each early answer is followed by a return, so that a request is not answered a
// second time.
void App::rest(HttpRequest req, const std::string& route, Respond respond) {
  CallerCheck check = identifyCaller(req, settings_, unixNow());
  if (!check.caller) {
    respond(callerError(check.problem));
    return;
  }
  if (!validPercentEncodedUtf8(req.raw_query)) {
    respond(restError(makeError(400, "PGRST100",
                                "The query string is not valid percent-encoded UTF-8 text")));
    return;
  }
  for (const char* profile_header : {"accept-profile", "content-profile"}) {
    auto profile = req.header(profile_header);
    if (profile && *profile != "public") {
      respond(
          restError(makeError(406, "PGRST106", "The schema must be one of the following: public",
                              std::nullopt, "Only the public schema is exposed.")));
      return;
    }
  }
  Caller caller = std::move(*check.caller);
  // "rpc/add" becomes a call of "add". This comes before the method checks below because rpc has a
  // rule of its own, POST only.
  if (route.rfind("rpc/", 0) == 0) {
    rpc(req, caller, route.substr(4), respond);
    return;
  }
  const std::string table_name = route;
  RestMethod method;
  if (req.method == "GET") {
    method = RestMethod::kGet;
  } else if (req.method == "POST") {
    method = RestMethod::kPost;
  } else if (req.method == "DELETE") {
    method = RestMethod::kDelete;
  } else {
    respond(restError(makeError(400, "PGRST100",
                                "The method " + req.method + " is not supported by this server",
                                std::nullopt, "Use GET, POST or DELETE.")));
    return;
  }
  if (!isPlainIdentifier(table_name)) {
    respond(restError(
        makeError(404, "PGRST205",
                  "Could not find the table 'public." + table_name + "' in the schema cache")));
    return;
  }

  // Filled by the job and read by the completion callback. Both lambdas hold a reference, so it
  // outlives this call.
  auto result = std::make_shared<HttpResponse>();
  // Taken before the submit call, because the job's capture moves `caller` and the order in which
  // arguments are evaluated is not fixed.
  std::string user = caller.user_id.value_or("");
  data_pool_.submit(
      [this, result, req = std::move(req), caller = std::move(caller), table_name,
       method](Db& db) mutable {
        try {
          auto table = schema_.table(db, "public", table_name);
          if (!table) {
            throw Abort{makeError(
                404, "PGRST205",
                "Could not find the table 'public." + table_name + "' in the schema cache")};
          }
          QueryParse parsed = parseRestQuery(*table, req.query, method);
          if (auto* e = std::get_if<RestError>(&parsed)) throw Abort{*e};
          const RestQuery& query = std::get<RestQuery>(parsed);
          const Prefer prefer = parsePrefer(req.header("prefer").value_or(""));
          const bool single = wantsSingleObject(req.header("accept").value_or(""));

          SqlStatement st;
          if (method == RestMethod::kGet) {
            st = buildSelect(*table, query);
          } else if (method == RestMethod::kPost) {
            // The body goes to the database as its text, read there once; here only its
            // outline is looked at. One object's members go as values of their own where their
            // columns take them as they stand (a household's document is read once, as jsonb,
            // and never copied through a record); anything else goes whole, read as jsonb.
            std::vector<JsonMember> members;
            nlohmann::json body = outlineUntrustedJson(req.body, members);
            if (body.is_discarded()) {
              throw Abort{makeError(400, "PGRST102", "Empty or invalid json")};
            }
            const std::optional<std::string> columns = queryValue(req.query, "columns");
            BodyParse body_parse = parseInsertBody(*table, body, columns);
            if (auto* e = std::get_if<RestError>(&body_parse)) throw Abort{*e};
            // Without on_conflict the primary key is the conflict target; with neither,
            // finishInsert would write "on conflict ()".
            if (prefer.resolution != Resolution::kNone && query.on_conflict.empty() &&
                table->primary_key.empty()) {
              throw Abort{makeError(400, "PGRST100", "An upsert needs on_conflict on this table")};
            }
            const InsertBody& insert = std::get<InsertBody>(body_parse);
            std::optional<std::vector<BoundValue>> values;
            // A `columns` parameter may name columns the body lacks. directValues would find no
            // member for them, whereas jsonb_populate_record fills them with null, so the whole
            // body is sent.
            if (!columns) values = directValues(*table, insert, members);
            // One member that does not fit makes directValues give nothing at all, so a statement
            // uses either bound values or the whole body. The body is moved from only in the
            // second case.
            st = values ? buildInsert(*table, query, insert, prefer, std::move(*values))
                        : buildInsert(*table, query, insert, prefer, std::move(req.body));
          } else {
            // With no filters buildDelete writes no where clause, and the statement would reach
            // all rows the caller's role can delete.
            if (query.filters.empty()) {
              throw Abort{makeError(400, "21000", "DELETE requires a WHERE clause", std::nullopt,
                                    "Filter the rows to delete, for example id=eq.<id>.")};
            }
            st = buildDelete(*table, query, prefer);
          }

          // The one-object Accept counts only where rows come back. A POST or DELETE without
          // return=representation ignores it and keeps to the single trip.
          const bool one_row = single && (method == RestMethod::kGet || prefer.return_representation);
          Outcome outcome = one_row ? runAsCallerForOneRow(db, caller, req, st)
                                    : runAsCaller(db, caller, req, std::move(st));

          const bool representation = method == RestMethod::kGet || prefer.return_representation;
          if (method == RestMethod::kGet) {
            result->status = 200;
          } else if (method == RestMethod::kPost) {
            // An upsert that updates both of its 2 rows has affected 2 and inserted 0, and answers
            // 200. One new row among them makes it 201. So does an upsert whose duplicates were
            // all ignored, as affected is then 0.
            const bool only_updated = prefer.resolution != Resolution::kNone &&
                                      outcome.affected > 0 && outcome.inserted == 0;
            result->status = only_updated ? 200 : 201;
            if (prefer.resolution == Resolution::kMergeDuplicates) {
              result->headers.emplace_back("Preference-Applied", "resolution=merge-duplicates");
            } else if (prefer.resolution == Resolution::kIgnoreDuplicates) {
              result->headers.emplace_back("Preference-Applied", "resolution=ignore-duplicates");
            }
          } else {
            result->status = representation ? 200 : 204;
          }
          result->headers.emplace_back("Content-Range", contentRange(outcome.affected));
          if (!representation) {
            result->content_type.clear();
          } else if (single) {
            result->content_type = "application/vnd.pgrst.object+json; charset=utf-8";
            result->body = singleElement(outcome.rows_json);
          } else {
            result->content_type = "application/json; charset=utf-8";
            result->body = std::move(outcome.rows_json);
          }
        } catch (...) {
          *result = failureAnswer(caller);
        }
      },
      [result, respond] { respond(*result); }, std::move(user));
}

// Calls a function of the public schema. The job takes the argument names from the body, finds the
// function that has the same names, wraps the call from buildRpcCall in a select of the three
// columns outcomeOf reads, and runs it as the caller. The catalog lookup happens before that,
// apart from the call's own transaction and before the caller's role is taken on.
void App::rpc(const HttpRequest& req, const Caller& caller, const std::string& name,
              Respond respond) {
  if (req.method != "POST") {
    respond(restError(makeError(400, "PGRST100", "Functions are called with POST here")));
    return;
  }
  if (!isPlainIdentifier(name)) {
    respond(restError(makeError(
        404, "PGRST202", "Could not find the function public." + name + " in the schema cache")));
    return;
  }
  auto result = std::make_shared<HttpResponse>();
  data_pool_.submit(
      [result, req, caller, name](Db& db) {
        try {
          // The arguments go to the database as the body's text, read there once as jsonb and
          // taken apart by name; here only their names are looked at.
          const std::string body_text = req.body.empty() ? "{}" : req.body;
          nlohmann::json args = outlineUntrustedJson(body_text);
          // Malformed text comes back as a discarded value, which is no object either, so one test
          // covers both. An array is refused because arguments are matched by name.
          if (!args.is_object()) throw Abort{makeError(400, "PGRST102", "Empty or invalid json")};
          std::vector<std::string> keys;
          for (const auto& item : args.items()) keys.push_back(item.key());
          // Both name lists are sorted before they are compared, so a body with "b" before "a"
          // still matches a function declared as (a, b).
          std::sort(keys.begin(), keys.end());

          PgResult f = db.exec(
              "select p.proretset, t.typtype, t.typname, "
              "coalesce(array_to_json(p.proargnames), '[]')::text, "
              "array_to_json(array(select format_type(a, null) from unnest(p.proargtypes) "
              "a))::text "
              "from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
              "join pg_type t on t.oid = p.prorettype "
              "where n.nspname = 'public' and p.proname = $1 and p.prokind = 'f'",
              {name});
          int chosen = -1;
          std::vector<std::string> arg_names, arg_types;
          for (int i = 0; i < PQntuples(f.get()) && chosen < 0; ++i) {
            auto names = nlohmann::json::parse(cell(f, i, 3)).get<std::vector<std::string>>();
            auto types = nlohmann::json::parse(cell(f, i, 4)).get<std::vector<std::string>>();
            // proargnames also names output arguments, while proargtypes lists input ones only.
            // Names [a, b, total] with two types become [a, b], and buildRpcCall can then index
            // both lists in step.
            names.resize(types.size());
            std::vector<std::string> sorted = names;
            std::sort(sorted.begin(), sorted.end());
            // The names must match in full, so an argument with a default cannot be left out of
            // the body. Types play no part: among overloads with the same names, the first row
            // wins.
            if (sorted == keys) {
              chosen = i;
              arg_names = names;
              arg_types = types;
            }
          }
          if (chosen < 0) {
            std::string list;
            for (const auto& k : keys) list += (list.empty() ? "" : ", ") + k;
            throw Abort{makeError(404, "PGRST202",
                                  "Could not find the function public." + name + "(" + list +
                                      ") in the schema cache")};
          }
          SqlStatement st = buildRpcCall(name, arg_names, arg_types, body_text);
          const bool set = cell(f, chosen, 0) == "t";
          const bool composite = cell(f, chosen, 1) == "c";
          const bool is_void = cell(f, chosen, 2) == "void";
          const std::string call = st.sql;
          // buildRpcCall refers to the body as kinnest_args.a and binds it as $1, so the alias,
          // column and number here must stay in step with it.
          const std::string from_args = " from (select $1::jsonb as a) kinnest_args";
          if (is_void) {
            st.sql = "select 'null', count(*), 0 from (select " + call + from_args + ") v";
          } else if (composite) {
            // A function in a from clause can use only the items to its left, so kinnest_args has
            // to stand before the call.
            st.sql = "select coalesce(json_agg(r), '[]'::json)::text, count(*), 0" + from_args +
                     ", " + call + " r";
          } else if (set) {
            // Naming the column v lets json_agg take the bare values: two integers give [1, 2] and
            // not a list of objects.
            st.sql = "select coalesce(json_agg(r.v), '[]'::json)::text, count(*), 0" + from_args +
                     ", " + call + " as r(v)";
          } else {
            st.sql = "select to_json(" + call + ")::text, 1, 0" + from_args;
          }
          const bool single = wantsSingleObject(req.header("accept").value_or(""));
          Outcome outcome = single && (set || composite)
                                ? runAsCallerForOneRow(db, caller, req, st)
                                : runAsCaller(db, caller, req, std::move(st));
          if (is_void) {
            // The return below leaves only the job; the completion callback still sends this 204.
            result->status = 204;
            result->content_type.clear();
            return;
          }
          result->status = 200;
          if (single && (set || composite)) {
            result->content_type = "application/vnd.pgrst.object+json; charset=utf-8";
            result->body = singleElement(outcome.rows_json);
          } else {
            result->content_type = "application/json; charset=utf-8";
            result->body = outcome.rows_json;
          }
        } catch (...) {
          *result = failureAnswer(caller);
        }
      },
      [result, respond] { respond(*result); }, caller.user_id.value_or(""));
}

}  // namespace kinnest
