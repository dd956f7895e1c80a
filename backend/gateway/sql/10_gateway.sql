-- The gateway's own state: sign-in sessions, the state of provider sign-ins
-- and the fake storage provider's files. No client role may use this schema.

create schema gateway;
revoke all on schema gateway from public;

create table gateway.sessions (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  refreshed_at timestamptz not null default now()
);
create index sessions_user_id_idx on gateway.sessions (user_id);

-- Refresh tokens are kept only as SHA-256 digests; each is used once (a repeat
-- within a few seconds, as after a lost answer, is still served).
create table gateway.refresh_tokens (
  token_hash text primary key,
  session_id uuid not null references gateway.sessions (id) on delete cascade,
  revoked_at timestamptz,
  created_at timestamptz not null default now()
);
create index refresh_tokens_session_id_idx on gateway.refresh_tokens (session_id);

-- A provider sign-in in progress: bound to the organisation and the user who started it.
create table gateway.oauth_states (
  state_hash text primary key,
  org_id uuid not null references public.organizations (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  expires_at timestamptz not null
);

-- The fake storage provider's accounts (one per organisation grant) and files.
create table gateway.provider_accounts (
  id text primary key,
  email text not null,
  folder_id text not null unique,
  access_token_hash text not null unique,
  refresh_token_hash text not null unique,
  revoked boolean not null default false
);

create table gateway.provider_files (
  id text primary key,
  folder_id text not null references gateway.provider_accounts (folder_id) on delete cascade,
  name text not null,
  size bigint not null,
  mime_type text,
  created_at timestamptz not null default now()
);
create index provider_files_folder_name_idx on gateway.provider_files (folder_id, name);
