-- What the hosted platform provides around a project's schema, reproduced on plain PostgreSQL 15:
-- the API roles, the auth schema with its helper functions, the extensions schema with pgcrypto,
-- the realtime publication, and the change capture the household server's realtime feed reads.
-- Safe to run again on an existing database.

do $$
begin
  if not exists (select from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
  if not exists (select from pg_roles where rolname = 'service_role') then
    create role service_role nologin noinherit bypassrls;
  end if;
  if not exists (select from pg_roles where rolname = 'authenticator') then
    create role authenticator login noinherit;
  end if;
end
$$;

grant anon, authenticated, service_role to authenticator;

create schema if not exists extensions;
create extension if not exists pgcrypto with schema extensions;
grant usage on schema public, extensions to anon, authenticated, service_role;

do $$
begin
  execute format('alter database %I set search_path = "$user", public, extensions', current_database());
end
$$;

-- Auth: users, sessions with rotating refresh tokens, pending sign-in links and codes.
create schema if not exists auth;
grant usage on schema auth to anon, authenticated, service_role;

create table if not exists auth.users (
  id uuid primary key default gen_random_uuid(),
  email text unique,
  email_confirmed_at timestamptz,
  last_sign_in_at timestamptz,
  raw_app_meta_data jsonb not null default '{"provider":"email","providers":["email"]}',
  raw_user_meta_data jsonb not null default '{}',
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create table if not exists auth.sessions (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  refreshed_at timestamptz
);
create index if not exists sessions_user_id_idx on auth.sessions (user_id);

-- Only hashes are stored: a copy of the database does not give anyone a working token.
create table if not exists auth.refresh_tokens (
  token_hash text primary key,
  session_id uuid not null references auth.sessions (id) on delete cascade,
  revoked boolean not null default false,
  created_at timestamptz not null default now()
);
create index if not exists refresh_tokens_session_id_idx on auth.refresh_tokens (session_id);
-- When a token was rotated: for a few seconds after, it may come back once more (a retried or
-- concurrent refresh) without counting as stolen.
alter table auth.refresh_tokens add column if not exists revoked_at timestamptz;

create table if not exists auth.one_time_tokens (
  email text primary key,
  link_hash text not null unique,
  code_hash text not null,
  redirect_to text not null,
  failed_attempts integer not null default 0,
  created_at timestamptz not null default now(),
  expires_at timestamptz not null
);

revoke all on all tables in schema auth from anon, authenticated, service_role;

-- Whether a token's session still exists, for the data API, whose role (authenticator) reads no
-- table of the auth schema. A session is looked up by its key; an id not written as this server
-- writes them (lower-case hexadecimal) names no session.
create or replace function auth.session_alive(session_id text) returns boolean
language sql stable security definer set search_path = '' as $$
  select case
    when session_id ~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
      then exists (select 1 from auth.sessions s where s.id = session_id::uuid)
    else false
  end
$$;
revoke all on function auth.session_alive(text) from public;
grant execute on function auth.session_alive(text) to authenticator;
grant usage on schema auth to authenticator;

-- The first statement of each data API request: a token whose session has ended is refused
-- there, so that nothing sent after it in the same transaction runs. The same check as
-- auth.session_alive, written out: called through it, the lookup was planned again on every
-- request (a security-definer SQL function is never inlined); here its plan is kept.
create or replace function auth.require_session(session_id text) returns void
language plpgsql stable security definer set search_path = '' as $$
begin
  if session_id is null then
    return;
  end if;
  if session_id !~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then
    raise exception 'JWT session has ended' using errcode = 'PT401';
  end if;
  if not exists (select 1 from auth.sessions s where s.id = session_id::uuid) then
    raise exception 'JWT session has ended' using errcode = 'PT401';
  end if;
end
$$;
revoke all on function auth.require_session(text) from public;
grant execute on function auth.require_session(text) to authenticator;

create or replace function auth.uid() returns uuid
language sql stable as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim.sub', true), ''),
    (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'sub')
  )::uuid
$$;

create or replace function auth.role() returns text
language sql stable as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim.role', true), ''),
    (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'role')
  )::text
$$;

create or replace function auth.email() returns text
language sql stable as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim.email', true), ''),
    (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'email')
  )::text
$$;

create or replace function auth.jwt() returns jsonb
language sql stable as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim', true), ''),
    nullif(current_setting('request.jwt.claims', true), '')
  )::jsonb
$$;

grant execute on function auth.uid(), auth.role(), auth.email(), auth.jwt()
  to anon, authenticated, service_role;

-- Realtime: tables join the publication as on the hosted platform. Every committed row change of a
-- published table is queued in realtime.kinnest_changes and announced with NOTIFY, so that changes
-- from any writer reach the household server, which then removes them from the queue.
do $$
begin
  if not exists (select from pg_publication where pubname = 'supabase_realtime') then
    create publication supabase_realtime;
  end if;
end
$$;

create schema if not exists realtime;
revoke all on schema realtime from public;

create table if not exists realtime.kinnest_changes (
  id bigserial primary key,
  schema_name text not null,
  table_name text not null,
  op text not null,
  record jsonb,
  old_record jsonb,
  commit_ts timestamptz not null default now()
);

-- The feed sends an update's old row as its key only (the row itself goes as the new record), so
-- of the old row only the key columns, the trigger's arguments, are read: the rest of it, a
-- household's whole document among it, is neither copied nor stored. A deleted row is kept whole,
-- since subscribers' filters are matched against it.
create or replace function realtime.kinnest_capture() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  change_id bigint;
  old_keys jsonb;
  key_list text;
begin
  if tg_op = 'UPDATE' then
    select string_agg(format('%L, ($1).%I', k, k), ', ') into key_list from unnest(tg_argv) k;
    execute 'select jsonb_build_object(' || coalesce(key_list, '') || ')' into old_keys using old;
  end if;
  insert into realtime.kinnest_changes (schema_name, table_name, op, record, old_record)
  values (
    tg_table_schema,
    tg_table_name,
    tg_op,
    case when tg_op = 'DELETE' then null else to_jsonb(new) end,
    case tg_op when 'INSERT' then null when 'DELETE' then to_jsonb(old) else old_keys end
  )
  returning id into change_id;
  perform pg_notify('kinnest_realtime', change_id::text);
  return null;
end
$$;

-- Queued rows live for the moment it takes the feed to take them: compressed with lz4 where the
-- server has it, which costs a fraction of the default compression's time.
do $$
begin
  alter table realtime.kinnest_changes alter column record set compression lz4,
    alter column old_record set compression lz4;
exception when feature_not_supported or invalid_parameter_value then
  null;
end
$$;

-- The feed decides once per subscription and row whether its user may read the row, and again
-- after any write to what the access rules read (memberships, households, sessions), which is
-- announced here.
create or replace function realtime.kinnest_access_changed() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  perform pg_notify('kinnest_access', '');
  return null;
end
$$;

-- Whether realtime subscribers may read rows, many at a time. Each question (a jsonb array
-- element) carries a subscriber's role, claims and session and a row's key (column to value); the
-- answer for question n (from 0) is 'readable', 'hidden', 'unseen' (hidden, and no such row exists
-- either, so the answer says nothing about the row once it does) or 'failed' (the question raised
-- an error: no verdict). Sessions and rows are looked up first, as the caller; then each question
-- is asked with the subscriber's role and claims, so that the table's own access rules decide, as
-- they do for the data API. Run it in a repeatable-read transaction: one snapshot for all.
create or replace function realtime.kinnest_readable(
  schema_name text, table_name text, key_columns jsonb, questions jsonb)
returns table (n int, verdict text)
language plpgsql set search_path = '' as $$
declare
  cols text := (select string_agg(format('%I', c), ', ') from jsonb_array_elements_text(key_columns) c);
  matching text := format(
    'select exists (select 1 from %I.%I where (%s) = (select %s from jsonb_populate_record(null::%I.%I, $1)))',
    schema_name, table_name, cols, cols, schema_name, table_name);
  own_role text := current_setting('role');
  own_claims text := coalesce(current_setting('request.jwt.claims', true), '');
  total int := jsonb_array_length(questions);
  alive jsonb;
  present jsonb := '{}';
  q jsonb;
  yes boolean;
begin
  select coalesce(jsonb_object_agg(s.id::text, true), '{}') into alive
  from auth.sessions s
  where s.id = any (array(
    select (e ->> 'session')::uuid from jsonb_array_elements(questions) e
    where e ->> 'session' ~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'));
  for i in 0 .. total - 1 loop
    q := questions -> i;
    if not present ? (q ->> 'key') then
      begin
        execute matching into yes using q -> 'key';
      exception when others then
        yes := false;  -- a key that is no value of its column's type, say
      end;
      present := present || jsonb_build_object(q ->> 'key', yes);
    end if;
  end loop;
  for i in 0 .. total - 1 loop
    q := questions -> i;
    n := i;
    if q ->> 'role' = 'authenticated' and not coalesce(alive ? (q ->> 'session'), false) then
      verdict := 'hidden';
    else
      begin
        perform set_config('role', q ->> 'role', true),
          set_config('request.jwt.claims', q ->> 'claims', true);
        execute matching into yes using q -> 'key';
        verdict := case when yes then 'readable'
                        when (present ->> (q ->> 'key'))::boolean then 'hidden'
                        else 'unseen' end;
      exception when others then
        verdict := 'failed';
      end;
    end if;
    return next;
  end loop;
  perform set_config('role', own_role, true), set_config('request.jwt.claims', own_claims, true);
end
$$;

-- Attaches the capture trigger to every table in the publication (run by the server at start),
-- with the table's primary-key columns as its arguments, and the announcement of access changes
-- to the tables the access rules read.
create or replace function realtime.kinnest_attach_triggers() returns void
language plpgsql security definer set search_path = '' as $$
declare
  t record;
begin
  for t in
    select p.schemaname, p.tablename, (
      select string_agg(quote_literal(a.attname), ', ' order by array_position(i.indkey::int2[], a.attnum))
      from pg_catalog.pg_index i
      join pg_catalog.pg_attribute a on a.attrelid = i.indrelid and a.attnum = any (i.indkey)
      where i.indrelid = format('%I.%I', p.schemaname, p.tablename)::regclass and i.indisprimary
    ) as key_columns
    from pg_catalog.pg_publication_tables p where p.pubname = 'supabase_realtime'
  loop
    execute format(
      'create or replace trigger kinnest_realtime_capture after insert or update or delete on %I.%I '
      'for each row execute function realtime.kinnest_capture(%s)', t.schemaname, t.tablename,
      coalesce(t.key_columns, ''));
  end loop;
  for t in
    select name from unnest(array['public.household_members', 'public.households', 'auth.sessions']) name
    where to_regclass(name) is not null
  loop
    execute format(
      'create or replace trigger kinnest_realtime_access after insert or update or delete or truncate '
      'on %s for each statement execute function realtime.kinnest_access_changed()', t.name);
  end loop;
end
$$;
revoke all on function realtime.kinnest_capture(), realtime.kinnest_attach_triggers(),
  realtime.kinnest_access_changed(), realtime.kinnest_readable(text, text, jsonb, jsonb) from public;
