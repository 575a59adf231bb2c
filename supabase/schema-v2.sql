-- Kinnest household cloud, schema version 2.
-- Run in the Supabase SQL Editor of the hosted project (or by scripts on the local household
-- database). Safe to run again: every statement is idempotent.
--
-- Access rules:
--   households         read the households you belong to or created; create households (as yourself).
--                      A household is found by its invite code only through household_by_invite_code().
--   household_members  read your own membership rows; add yourself to a household you created or whose
--                      invite code you presented; delete only your own membership.
--   household_state    read, insert and update the state row of a household you belong to.

create table if not exists public.households (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  invite_code text not null unique,
  created_by uuid default auth.uid() references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);

create table if not exists public.household_members (
  id uuid primary key default gen_random_uuid(),
  household_id uuid not null references public.households (id) on delete cascade,
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  role text not null default 'parent',
  created_at timestamptz not null default now(),
  unique (household_id, user_id)
);
create index if not exists household_members_user_id_idx on public.household_members (user_id);

create table if not exists public.household_state (
  household_id uuid primary key references public.households (id) on delete cascade,
  state jsonb not null default '{}'::jsonb,
  updated_by uuid default auth.uid() references auth.users (id) on delete set null,
  updated_at timestamptz not null default now()
);

-- Invite codes a user presented successfully (lets that user join that household) and failed
-- look-ups (throttling). Neither is readable through the API.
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

-- Mails sent by the two e-mail functions, for their per-user limit.
create table if not exists public.function_mail_log (
  id bigint generated always as identity primary key,
  user_id uuid not null references auth.users (id) on delete cascade,
  kind text not null,
  sent_at timestamptz not null default now()
);
create index if not exists function_mail_log_user_idx on public.function_mail_log (user_id, sent_at);

create or replace function public.touch_household_state() returns trigger
language plpgsql as $$
begin
  new.updated_at := now();
  return new;
end
$$;

drop trigger if exists household_state_touch on public.household_state;
create trigger household_state_touch before update on public.household_state
  for each row execute function public.touch_household_state();

-- Helpers for the policies. Security definer, so that a policy on household_members can ask about
-- household_members without recursing into its own policy.
create or replace function public.is_household_member(hid uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (
    select 1 from public.household_members m where m.household_id = hid and m.user_id = auth.uid()
  )
$$;

create or replace function public.may_join_household(hid uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select auth.uid() is not null and (
    exists (select 1 from public.households h where h.id = hid and h.created_by = auth.uid())
    or exists (
      select 1 from public.household_invite_grants g
      where g.household_id = hid and g.user_id = auth.uid()
    )
    or exists (
      select 1 from public.household_members m where m.household_id = hid and m.user_id = auth.uid()
    )
  )
$$;

-- The one way to find a household by its code: exact match, at most one row, at most 10 failed
-- look-ups per user in 10 minutes. A successful look-up lets the caller join that household.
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

alter table public.households enable row level security;
alter table public.household_members enable row level security;
alter table public.household_state enable row level security;
alter table public.household_invite_grants enable row level security;
alter table public.invite_code_failures enable row level security;
alter table public.function_mail_log enable row level security;

drop policy if exists households_select on public.households;
create policy households_select on public.households for select to authenticated
  using (created_by = auth.uid() or public.is_household_member(id));

drop policy if exists households_insert on public.households;
create policy households_insert on public.households for insert to authenticated
  with check (created_by = auth.uid());

drop policy if exists household_members_select on public.household_members;
create policy household_members_select on public.household_members for select to authenticated
  using (user_id = auth.uid());

drop policy if exists household_members_insert on public.household_members;
create policy household_members_insert on public.household_members for insert to authenticated
  with check (user_id = auth.uid() and public.may_join_household(household_id));

-- The join's upsert updates an existing membership of the caller.
drop policy if exists household_members_update on public.household_members;
create policy household_members_update on public.household_members for update to authenticated
  using (user_id = auth.uid())
  with check (user_id = auth.uid() and public.may_join_household(household_id));

drop policy if exists household_members_delete on public.household_members;
create policy household_members_delete on public.household_members for delete to authenticated
  using (user_id = auth.uid());

drop policy if exists household_state_select on public.household_state;
create policy household_state_select on public.household_state for select to authenticated
  using (public.is_household_member(household_id));

drop policy if exists household_state_insert on public.household_state;
create policy household_state_insert on public.household_state for insert to authenticated
  with check (public.is_household_member(household_id) and updated_by = auth.uid());

drop policy if exists household_state_update on public.household_state;
create policy household_state_update on public.household_state for update to authenticated
  using (public.is_household_member(household_id))
  with check (public.is_household_member(household_id) and updated_by = auth.uid());

-- Explicit grants: newer hosted projects grant nothing to the API roles by default.
revoke all on public.households, public.household_members, public.household_state,
  public.household_invite_grants, public.invite_code_failures, public.function_mail_log
  from anon, authenticated;
grant select, insert on public.households to authenticated;
grant select, insert, update, delete on public.household_members to authenticated;
grant select, insert, update on public.household_state to authenticated;
grant all on public.households, public.household_members, public.household_state,
  public.household_invite_grants, public.invite_code_failures, public.function_mail_log
  to service_role;

revoke all on function public.is_household_member(uuid), public.may_join_household(uuid),
  public.household_by_invite_code(text), public.touch_household_state() from public, anon;
grant execute on function public.is_household_member(uuid), public.may_join_household(uuid),
  public.household_by_invite_code(text) to authenticated, service_role;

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
