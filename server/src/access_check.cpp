/*
 * Sorts the questions into one batch per distinct schema, table and key columns, sends each batch
 * as a JSON array in a single statement, and puts the verdicts back in the order asked. The
 * statements share one read-only transaction, which is rolled back before an exception goes on to
 * the caller.
 */
#include "access_check.h"

#include <map>
#include <tuple>

#include "db.h"

namespace kinnest {

std::vector<AccessAnswer> askAccess(Db& db, const std::vector<AccessQuestion>& questions) {
  // Starting from kFailed means that a question the database returns no row for counts as refused,
  // not as hidden.
  std::vector<AccessAnswer> answers(questions.size(), AccessAnswer::kFailed);
  // The questions about each table, by their place in `questions`.
  std::map<std::tuple<std::string, std::string, std::vector<std::string>>, std::vector<size_t>>
      by_table;
  for (size_t i = 0; i < questions.size(); ++i) {
    const AccessQuestion& q = questions[i];
    by_table[{q.row->schema, q.row->table, q.row->key_columns}].push_back(i);
  }
  db.execSimple("begin isolation level repeatable read read only");
  try {
    for (const auto& [table, places] : by_table) {
      nlohmann::json asked = nlohmann::json::array();
      for (size_t i : places) {
        const AccessQuestion& q = questions[i];
        asked.push_back({{"role", q.role},
                         {"claims", *q.claims},
                         {"session", q.session ? nlohmann::json(*q.session) : nlohmann::json()},
                         {"key", q.row->key_values}});
      }
      PgResult r = db.exec("select n, verdict from realtime.kinnest_readable($1, $2, $3::jsonb, $4::jsonb)",
                           {std::get<0>(table), std::get<1>(table),
                            nlohmann::json(std::get<2>(table)).dump(), asked.dump()});
      for (int row = 0; row < PQntuples(r.get()); ++row) {
        const size_t n = std::stoul(cell(r, row, 0));
        // The number is a place within this batch, counted from 0: with places {0, 2}, n = 1 fills
        // answers[2]. One beyond the batch is ignored.
        if (n >= places.size()) continue;
        const std::string verdict = cell(r, row, 1);
        answers[places[n]] = verdict == "readable" ? AccessAnswer::kReadable
                             : verdict == "hidden" ? AccessAnswer::kHidden
                             : verdict == "unseen" ? AccessAnswer::kUnseen
                                                   : AccessAnswer::kFailed;
      }
    }
    db.execSimple("commit");
  } catch (...) {
    db.rollbackQuietly();
    throw;
  }
  return answers;
}

}  // namespace kinnest
