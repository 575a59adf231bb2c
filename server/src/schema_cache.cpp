/*
 * Looks up a table's columns and primary key in the PostgreSQL catalog and remembers what it
 * finds. The mutex guards only the map, not the query, so two threads may load the same table at
 * once; the later one then overwrites the entry.
 */
#include "schema_cache.h"

namespace kinnest {

std::optional<TableInfo> SchemaCache::table(Db& db, const std::string& schema,
                                            const std::string& name) {
  const std::string key = schema + "." + name;
  {
    std::lock_guard lock(mutex_);
    if (auto it = tables_.find(key); it != tables_.end()) return it->second;
  }
  // The left join keeps tables without a primary key and views; their null becomes false, leaving
  // primary_key empty.
  PgResult r = db.exec(
      "select a.attname, t.typname, coalesce(a.attnum = any(i.indkey), false), "
      "t.typnamespace::regnamespace::text "
      "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
      "join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped "
      "join pg_type t on t.oid = a.atttypid "
      "left join pg_index i on i.indrelid = c.oid and i.indisprimary "
      "where n.nspname = $1 and c.relname = $2 and c.relkind in ('r', 'v', 'p') "
      "order by a.attnum",
      {schema, name});
  // A miss is not cached, so a table created later is found.
  if (PQntuples(r.get()) == 0) return std::nullopt;
  TableInfo info;
  info.schema = schema;
  info.name = name;
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    info.columns.push_back({cell(r, i, 0), cell(r, i, 1), cell(r, i, 3)});
    if (cell(r, i, 2) == "t") info.primary_key.push_back(cell(r, i, 0));
  }
  std::lock_guard lock(mutex_);
  tables_[key] = info;
  return info;
}

}  // namespace kinnest
