-- Authentication schema and request roles of the backend.
--
-- The gateway connects as the superuser and runs every request inside a
-- transaction as
--   SET LOCAL ROLE anon | authenticated | service_role;
--   SELECT set_config('request.jwt.claims', '<claims json>', true);
-- so auth.uid() below is the signed-in user of that request.

-- Extensions live in a schema of their own that no request role may use, so
-- their functions (hashing, random bytes) are not remote procedures of the API.
create schema if not exists extensions;
revoke all on schema extensions from public;
create extension if not exists pgcrypto schema extensions;

do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'service_role') then
    create role service_role nologin noinherit bypassrls;
  end if;
end
$$;

-- Functions are not executable by everybody unless granted below or in the
-- later files.
alter default privileges revoke execute on functions from public;

create schema if not exists auth;

create table auth.users (
  id uuid primary key default gen_random_uuid(),
  email text unique not null,
  encrypted_password text not null,
  raw_user_meta_data jsonb not null default '{}',
  created_at timestamptz default now(),
  updated_at timestamptz default now(),
  last_sign_in_at timestamptz
);

create function auth.jwt() returns jsonb
language sql stable
as $$
  select coalesce(nullif(current_setting('request.jwt.claims', true), '')::jsonb, '{}'::jsonb)
$$;

create function auth.uid() returns uuid
language sql stable
as $$
  select nullif(auth.jwt() ->> 'sub', '')::uuid
$$;

create function auth.role() returns text
language sql stable
as $$
  select nullif(auth.jwt() ->> 'role', '')
$$;

grant usage on schema auth to anon, authenticated, service_role;
grant execute on function auth.jwt(), auth.uid(), auth.role() to anon, authenticated, service_role;
grant all on auth.users to service_role;

grant usage on schema public to anon, authenticated, service_role;
