-- Kinnest household cloud, schema version 2.
-- Run in the Supabase SQL Editor of the hosted project (or by scripts on the local household
-- database). Safe to run again: every statement is idempotent, and running it on a project set up
-- with an earlier version of this file brings that project up to date, keeping its data.
--
-- Access rules:
--   households         read the households you belong to or created. Create one at a time (at most
--                      10 a day); the database chooses its id and invite code. A household is
--                      found by its code only through household_by_invite_code(). Its creator may
--                      delete it (with its members, document and history) and make a new code
--                      with renew_invite_code(); nobody else changes it.
--   household_members  read your own membership rows, and the creator reads all rows of the
--                      household; add yourself to a household you created or whose code you
--                      looked up in the last 10 minutes (one join per look-up); delete your own
--                      membership, and the creator deletes any membership of the household.
--   household_state    read, insert and update the state row of a household you belong to.
--   household_state_history
--                      the household's earlier documents (the last 100, none older than 30 days),
--                      readable by its members; written only by the database.
-- The helpers the rules use live in the schema "private", which the data API does not expose.

create schema if not exists private;
revoke all on schema private from public;
grant usage on schema private to authenticated, service_role;

create table if not exists public.households (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  invite_code text not null unique,
  created_by uuid default auth.uid() references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);

-- A household name is at most 100 characters; longer names of earlier versions are shortened.
update public.households set name = left(name, 100) where char_length(name) > 100;
alter table public.households drop constraint if exists households_name_length;
alter table public.households add constraint households_name_length check (char_length(name) <= 100);

create table if not exists public.household_members (
  id uuid primary key default gen_random_uuid(),
  household_id uuid not null references public.households (id) on delete cascade,
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  role text not null default 'parent',
  created_at timestamptz not null default now(),
  unique (household_id, user_id)
);
create index if not exists household_members_user_id_idx on public.household_members (user_id);
-- The member's address, copied from the account, so that the creator can tell members apart.
alter table public.household_members add column if not exists email text;
update public.household_members m set email = u.email
  from auth.users u where u.id = m.user_id and m.email is null;

create table if not exists public.household_state (
  household_id uuid primary key references public.households (id) on delete cascade,
  state jsonb not null default '{}'::jsonb,
  updated_by uuid default auth.uid() references auth.users (id) on delete set null,
  updated_at timestamptz not null default now()
);

create table if not exists public.household_state_history (
  id bigint generated always as identity primary key,
  household_id uuid not null references public.households (id) on delete cascade,
  state jsonb not null,
  updated_by uuid references auth.users (id) on delete set null,
  author_email text,
  -- The writing client's User-Agent, for telling devices apart.
  device text not null default '',
  saved_at timestamptz not null default now()
);
create index if not exists household_state_history_household_idx
  on public.household_state_history (household_id, id);

-- Every store writes the whole document twice (the row and its history entry) and reads the
-- earlier one back to compare: compressed with lz4 where the database has it, which takes a
-- fraction of the default compression's time for about 7 % more space. Documents already
-- stored keep their compression until they are written again.
do $$
begin
  alter table public.household_state alter column state set compression lz4;
  alter table public.household_state_history alter column state set compression lz4;
exception when feature_not_supported or invalid_parameter_value then
  null;
end
$$;

-- Invite codes a user presented successfully (lets that user join that household once, within 10
-- minutes) and failed look-ups (throttling). Neither is readable through the API.
create table if not exists public.household_invite_grants (
  user_id uuid not null references auth.users (id) on delete cascade,
  household_id uuid not null references public.households (id) on delete cascade,
  granted_at timestamptz not null default now(),
  primary key (user_id, household_id)
);

create table if not exists public.invite_code_failures (
  id bigint generated always as identity primary key,
  user_id uuid not null references auth.users (id) on delete cascade,
  attempted_at timestamptz not null default now()
);
create index if not exists invite_code_failures_user_idx
  on public.invite_code_failures (user_id, attempted_at);

-- Households created per user, for the daily limit (kept when a household is deleted).
create table if not exists private.household_creations (
  id bigint generated always as identity primary key,
  user_id uuid not null,
  created_at timestamptz not null default now()
);
create index if not exists household_creations_user_idx
  on private.household_creations (user_id, created_at);

-- Mails sent by the two e-mail functions: invites per user and day, one welcome per household.
create table if not exists public.function_mail_log (
  id bigint generated always as identity primary key,
  user_id uuid not null references auth.users (id) on delete cascade,
  kind text not null,
  sent_at timestamptz not null default now()
);
create index if not exists function_mail_log_user_idx on public.function_mail_log (user_id, sent_at);
alter table public.function_mail_log
  add column if not exists household_id uuid references public.households (id) on delete cascade;
create unique index if not exists function_mail_log_welcome_once
  on public.function_mail_log (household_id) where kind = 'household-welcome';

-- Helpers for the policies. Security definer, so that a policy on household_members can ask about
-- household_members without recursing into its own policy. The membership check is PL/pgSQL,
-- whose query is planned once per connection: the policies of a document's upsert call it three
-- times, and a SQL function of this kind is planned again for every statement that calls it.
create or replace function private.is_household_member(hid uuid) returns boolean
language plpgsql stable security definer set search_path = '' as $$
begin
  return exists (
    select 1 from public.household_members m where m.household_id = hid and m.user_id = auth.uid()
  );
end
$$;

create or replace function private.is_household_creator(hid uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select auth.uid() is not null and exists (
    select 1 from public.households h where h.id = hid and h.created_by = auth.uid()
  )
$$;

create or replace function private.may_join_household(hid uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select auth.uid() is not null and (
    exists (select 1 from public.households h where h.id = hid and h.created_by = auth.uid())
    or exists (
      select 1 from public.household_invite_grants g
      where g.household_id = hid and g.user_id = auth.uid()
        and g.granted_at > now() - interval '10 minutes'
    )
    or exists (
      select 1 from public.household_members m where m.household_id = hid and m.user_id = auth.uid()
    )
  )
$$;

-- A random code of the invite alphabet (capital letters without I and O, digits 2 to 9) that no
-- household has.
create or replace function private.fresh_invite_code() returns text
language plpgsql volatile security definer set search_path = '' as $$
declare
  alphabet constant text := 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
  bytes bytea;
  code text;
begin
  loop
    bytes := extensions.gen_random_bytes(6);
    code := '';
    for i in 0..5 loop
      code := code || substr(alphabet, (get_byte(bytes, i) & 31) + 1, 1);
    end loop;
    exit when not exists (select 1 from public.households h where h.invite_code = code);
  end loop;
  return code;
end
$$;

-- Counts a new household against its creator's daily limit of 10.
create or replace function private.note_household_creation() returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  caller uuid := auth.uid();
begin
  perform pg_advisory_xact_lock(hashtext('household_creations'), hashtext(coalesce(caller::text, '')));
  if (
    select count(*) from private.household_creations c
    where c.user_id = caller and c.created_at > now() - interval '1 day'
  ) >= 10 then
    raise exception 'Too many new households today. Try again tomorrow.' using errcode = 'PT429';
  end if;
  insert into private.household_creations (user_id) values (caller);
  delete from private.household_creations c
    where c.user_id = caller and c.created_at < now() - interval '2 days';
end
$$;

-- For the API roles the database chooses id, code, creator and time, whatever the request holds,
-- so a failed insert cannot tell anyone which ids or codes exist.
create or replace function private.households_before_insert() returns trigger
language plpgsql security invoker set search_path = '' as $$
begin
  if current_user in ('anon', 'authenticated') then
    new.id := gen_random_uuid();
    new.invite_code := private.fresh_invite_code();
    new.created_by := auth.uid();
    new.created_at := now();
    perform private.note_household_creation();
  end if;
  return new;
end
$$;

drop trigger if exists households_choose_keys on public.households;
create trigger households_choose_keys before insert on public.households
  for each row execute function private.households_before_insert();

create or replace function private.households_one_per_request() returns trigger
language plpgsql security invoker set search_path = '' as $$
begin
  if current_user in ('anon', 'authenticated') and (select count(*) from added) > 1 then
    raise exception 'Create one household at a time.' using errcode = '22023';
  end if;
  return null;
end
$$;

drop trigger if exists households_one_per_request on public.households;
create trigger households_one_per_request after insert on public.households
  referencing new table as added
  for each statement execute function private.households_one_per_request();

-- The member's address comes from the account; the look-up grant is used up by the join.
create or replace function private.household_members_before_write() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  new.email := (select u.email from auth.users u where u.id = new.user_id);
  return new;
end
$$;

drop trigger if exists household_members_email on public.household_members;
create trigger household_members_email before insert or update on public.household_members
  for each row execute function private.household_members_before_write();

create or replace function private.household_members_after_write() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  delete from public.household_invite_grants g
    where g.user_id = new.user_id and g.household_id = new.household_id;
  return null;
end
$$;

drop trigger if exists household_members_use_grant on public.household_members;
create trigger household_members_use_grant after insert or update on public.household_members
  for each row execute function private.household_members_after_write();

create or replace function private.touch_household_state() returns trigger
language plpgsql set search_path = '' as $$
begin
  new.updated_at := now();
  return new;
end
$$;

drop trigger if exists household_state_touch on public.household_state;
create trigger household_state_touch before update on public.household_state
  for each row execute function private.touch_household_state();

-- Every stored document that differs from the one before goes into the history, which keeps the
-- household's last 100 and none older than 30 days.
create or replace function private.record_household_state() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  agent text := coalesce(
    nullif(current_setting('request.headers', true), '')::jsonb ->> 'user-agent', '');
  oldest_kept bigint;
begin
  if tg_op = 'UPDATE' and new.state is not distinct from old.state then
    return null;
  end if;
  insert into public.household_state_history (household_id, state, updated_by, author_email, device)
  values (
    new.household_id,
    new.state,
    new.updated_by,
    (select u.email from auth.users u where u.id = new.updated_by),
    left(agent, 300)
  );
  select h.id into oldest_kept from public.household_state_history h
    where h.household_id = new.household_id order by h.id desc offset 99 limit 1;
  delete from public.household_state_history h
    where h.household_id = new.household_id
      and (h.id < oldest_kept or h.saved_at < now() - interval '30 days');
  return null;
end
$$;

drop trigger if exists household_state_record on public.household_state;
create trigger household_state_record after insert or update on public.household_state
  for each row execute function private.record_household_state();

-- Households of earlier versions start their history with their current document.
insert into public.household_state_history (household_id, state, updated_by, author_email, saved_at)
select s.household_id, s.state, s.updated_by, u.email, s.updated_at
from public.household_state s left join auth.users u on u.id = s.updated_by
where not exists (
  select 1 from public.household_state_history h where h.household_id = s.household_id
);

-- Stores a household's document only over the version the writer last saw (`expected`, the
-- `updated_at` it read; null: only where the household has no document yet), so that two devices
-- writing at once never replace each other's changes unseen: the later one is told to read, merge
-- and write again. Answers {"stored": true, "updated_at": …} or {"stored": false}. Runs with the
-- caller's rights, so the row-level policies of household_state decide as for a plain write.
create or replace function public.store_household_state(hid uuid, next_state jsonb, expected timestamptz)
returns jsonb
language plpgsql security invoker set search_path = '' as $$
declare
  stamp timestamptz;
begin
  if expected is null then
    insert into public.household_state (household_id, state, updated_by)
    values (hid, next_state, auth.uid())
    on conflict (household_id) do nothing
    returning updated_at into stamp;
  else
    update public.household_state
    set state = next_state, updated_by = auth.uid()
    where household_id = hid and updated_at = expected
    returning updated_at into stamp;
  end if;
  if stamp is null then
    return jsonb_build_object('stored', false);
  end if;
  return jsonb_build_object('stored', true, 'updated_at', stamp);
end
$$;

-- The one way to find a household by its code: exact match, at most one row, at most 10 failed
-- look-ups per user in 10 minutes. A successful look-up lets the caller join that household once
-- within the next 10 minutes.
create or replace function public.household_by_invite_code(code text)
returns setof public.households
language plpgsql volatile security definer set search_path = '' as $$
declare
  caller uuid := auth.uid();
  hit public.households;
begin
  if caller is null then
    raise exception 'Sign in to look up a household.' using errcode = '42501';
  end if;
  -- One look-up at a time per user, so that parallel guesses cannot slip past the count.
  perform pg_advisory_xact_lock(hashtext('household_by_invite_code'), hashtext(caller::text));
  if (
    select count(*) from public.invite_code_failures f
    where f.user_id = caller and f.attempted_at > now() - interval '10 minutes'
  ) >= 10 then
    raise exception 'Too many attempts. Try again in a few minutes.' using errcode = 'PT429';
  end if;

  select * into hit from public.households h where h.invite_code = code limit 1;
  if not found then
    insert into public.invite_code_failures (user_id) values (caller);
    delete from public.invite_code_failures f
      where f.user_id = caller and f.attempted_at < now() - interval '1 day';
    return;
  end if;

  insert into public.household_invite_grants (user_id, household_id)
  values (caller, hit.id)
  on conflict (user_id, household_id) do update set granted_at = now();
  return next hit;
end
$$;

-- The creator gives the household a new invite code; the old one stops working, and so do the
-- look-ups made with it that have not been used to join yet.
create or replace function public.renew_invite_code(household uuid)
returns setof public.households
language plpgsql volatile security definer set search_path = '' as $$
declare
  renewed public.households;
begin
  update public.households h set invite_code = private.fresh_invite_code()
    where h.id = household and auth.uid() is not null and h.created_by = auth.uid()
    returning * into renewed;
  if not found then
    raise exception 'Only the household''s creator can make a new invite code.' using errcode = '42501';
  end if;
  delete from public.household_invite_grants g where g.household_id = renewed.id;
  return next renewed;
end
$$;

alter table public.households enable row level security;
alter table public.household_members enable row level security;
alter table public.household_state enable row level security;
alter table public.household_state_history enable row level security;
alter table public.household_invite_grants enable row level security;
alter table public.invite_code_failures enable row level security;
alter table public.function_mail_log enable row level security;
alter table private.household_creations enable row level security;

drop policy if exists households_select on public.households;
create policy households_select on public.households for select to authenticated
  using (created_by = auth.uid() or private.is_household_member(id));

drop policy if exists households_insert on public.households;
create policy households_insert on public.households for insert to authenticated
  with check (created_by = auth.uid());

drop policy if exists households_delete on public.households;
create policy households_delete on public.households for delete to authenticated
  using (created_by = auth.uid());

drop policy if exists household_members_select on public.household_members;
create policy household_members_select on public.household_members for select to authenticated
  using (user_id = auth.uid() or private.is_household_creator(household_id));

drop policy if exists household_members_insert on public.household_members;
create policy household_members_insert on public.household_members for insert to authenticated
  with check (user_id = auth.uid() and private.may_join_household(household_id));

-- The join's upsert updates an existing membership of the caller.
drop policy if exists household_members_update on public.household_members;
create policy household_members_update on public.household_members for update to authenticated
  using (user_id = auth.uid())
  with check (user_id = auth.uid() and private.may_join_household(household_id));

drop policy if exists household_members_delete on public.household_members;
create policy household_members_delete on public.household_members for delete to authenticated
  using (user_id = auth.uid() or private.is_household_creator(household_id));

drop policy if exists household_state_select on public.household_state;
create policy household_state_select on public.household_state for select to authenticated
  using (private.is_household_member(household_id));

drop policy if exists household_state_insert on public.household_state;
create policy household_state_insert on public.household_state for insert to authenticated
  with check (private.is_household_member(household_id) and updated_by = auth.uid());

drop policy if exists household_state_update on public.household_state;
create policy household_state_update on public.household_state for update to authenticated
  using (private.is_household_member(household_id))
  with check (private.is_household_member(household_id) and updated_by = auth.uid());

drop policy if exists household_state_history_select on public.household_state_history;
create policy household_state_history_select on public.household_state_history
  for select to authenticated
  using (private.is_household_member(household_id));

-- Explicit grants: newer hosted projects grant nothing to the API roles by default.
revoke all on public.households, public.household_members, public.household_state,
  public.household_state_history, public.household_invite_grants, public.invite_code_failures,
  public.function_mail_log
  from anon, authenticated;
revoke all on private.household_creations from public, anon, authenticated;
grant select, insert, delete on public.households to authenticated;
grant select, insert, update, delete on public.household_members to authenticated;
grant select, insert, update on public.household_state to authenticated;
grant select on public.household_state_history to authenticated;
grant all on public.households, public.household_members, public.household_state,
  public.household_state_history, public.household_invite_grants, public.invite_code_failures,
  public.function_mail_log
  to service_role;

revoke all on all functions in schema private from public, anon;
-- The policies and the households trigger run as the caller, so the caller runs these.
grant execute on function private.is_household_member(uuid), private.is_household_creator(uuid),
  private.may_join_household(uuid), private.fresh_invite_code(), private.note_household_creation()
  to authenticated, service_role;
revoke all on function public.household_by_invite_code(text), public.renew_invite_code(uuid),
  public.store_household_state(uuid, jsonb, timestamptz)
  from public, anon;
grant execute on function public.household_by_invite_code(text), public.renew_invite_code(uuid),
  public.store_household_state(uuid, jsonb, timestamptz)
  to authenticated, service_role;

-- Earlier versions kept the helpers in the exposed schema, where any signed-in user could call
-- them through the data API. The policies above no longer use them.
drop function if exists public.is_household_member(uuid);
drop function if exists public.may_join_household(uuid);
drop function if exists public.touch_household_state();

do $$
begin
  if not exists (
    select from pg_publication_tables
    where pubname = 'supabase_realtime' and schemaname = 'public' and tablename = 'household_state'
  ) then
    alter publication supabase_realtime add table public.household_state;
  end if;
end
$$;
