-- Shared data of the organisations. Every column that the desktop mirror
-- declares NOT NULL is NOT NULL here too, so a row can always be mirrored.

create schema if not exists private;

-- updated_at only ever moves forward, also when two changes fall into the
-- same microsecond: the mirror pulls rows by updated_at >= its last mark.
create function private.touch_updated_at() returns trigger
language plpgsql
as $$
begin
  if tg_op = 'UPDATE' then
    new.updated_at := greatest(clock_timestamp(), old.updated_at + interval '1 microsecond');
  else
    new.updated_at := clock_timestamp();
  end if;
  return new;
end
$$;

create table public.organizations (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  owner_id uuid not null default auth.uid() references auth.users (id),
  city text,
  timezone text not null default 'America/Sao_Paulo',
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index organizations_owner_id_idx on public.organizations (owner_id);

create table public.organization_members (
  user_id uuid not null references auth.users (id) on delete cascade,
  org_id uuid not null references public.organizations (id) on delete cascade,
  joined_at timestamptz not null default now(),
  primary key (user_id, org_id)
);
create index organization_members_org_id_idx on public.organization_members (org_id);

create table public.user_profiles (
  user_id uuid primary key references auth.users (id) on delete cascade,
  full_name text,
  email text,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create table public.songs (
  id uuid primary key default gen_random_uuid(),
  org_id uuid not null references public.organizations (id) on delete cascade,
  youtube_url text not null,
  title text not null,
  artist text not null,
  thumbnail_url text,
  duration_seconds integer check (duration_seconds >= 0),
  song_type text not null default 'normal'
    check (song_type in ('normal', 'playback', 'instrumental', 'vs', 'fundo')),
  cloud_file_id text,
  cloud_file_size bigint,
  cloud_file_hash text,
  source text not null default 'youtube' check (source in ('youtube', 'upload')),
  original_format text,
  backup_status text not null default 'pending'
    check (backup_status in ('pending', 'uploaded', 'failed', 'no_account')),
  added_by uuid default auth.uid() references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  -- A second insert of the same video address answers 23505.
  constraint songs_org_id_youtube_url_key unique (org_id, youtube_url)
);
create index songs_org_id_updated_at_idx on public.songs (org_id, updated_at);

create table public.groups (
  id uuid primary key default gen_random_uuid(),
  org_id uuid not null references public.organizations (id) on delete cascade,
  name text not null,
  color_index integer not null default 0,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index groups_org_id_updated_at_idx on public.groups (org_id, updated_at);

create table public.song_groups (
  song_id uuid not null references public.songs (id) on delete cascade,
  group_id uuid not null references public.groups (id) on delete cascade,
  primary key (song_id, group_id)
);
create index song_groups_group_id_idx on public.song_groups (group_id);

create table public.playlists (
  id uuid primary key default gen_random_uuid(),
  org_id uuid not null references public.organizations (id) on delete cascade,
  name text not null,
  scheduled_at timestamptz,
  scheduled_end timestamptz,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  constraint playlists_time_range check (scheduled_end > scheduled_at)
);
create index playlists_org_id_updated_at_idx on public.playlists (org_id, updated_at);

-- position runs 1..n over the whole service, section after section.
create table public.playlist_songs (
  playlist_id uuid not null references public.playlists (id) on delete cascade,
  section_id text not null check (section_id <> ''),
  song_id uuid not null references public.songs (id) on delete cascade,
  position integer not null,
  group_id uuid references public.groups (id) on delete set null,
  section_label text,
  primary key (playlist_id, section_id, song_id)
);
create index playlist_songs_song_id_idx on public.playlist_songs (song_id);
create index playlist_songs_group_id_idx on public.playlist_songs (group_id);

create table public.roles (
  id uuid primary key default gen_random_uuid(),
  org_id uuid not null references public.organizations (id) on delete cascade,
  name text not null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index roles_org_id_updated_at_idx on public.roles (org_id, updated_at);
-- One owner role per organisation.
create unique index roles_one_owner_role_idx on public.roles (org_id) where name = 'Dono';

create table public.role_permissions (
  role_id uuid not null references public.roles (id) on delete cascade,
  permission text not null check (permission in (
    'add_songs', 'manage_songs', 'manage_groups', 'manage_playlists',
    'add_songs_to_playlist', 'manage_members', 'manage_roles', 'manage_integrations')),
  primary key (role_id, permission)
);

create table public.user_role_assignments (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  org_id uuid not null references public.organizations (id) on delete cascade,
  role_id uuid not null references public.roles (id) on delete cascade,
  group_id uuid references public.groups (id) on delete cascade,
  created_at timestamptz not null default now()
);
-- One organisation-wide role per member, one assignment per member and ministry.
create unique index user_role_assignments_org_wide_idx
  on public.user_role_assignments (user_id, org_id) where group_id is null;
create unique index user_role_assignments_ministry_idx
  on public.user_role_assignments (user_id, org_id, group_id) where group_id is not null;
create index user_role_assignments_org_id_idx on public.user_role_assignments (org_id);
create index user_role_assignments_role_id_idx on public.user_role_assignments (role_id);

create table public.org_invite_codes (
  id uuid primary key default gen_random_uuid(),
  org_id uuid not null references public.organizations (id) on delete cascade,
  code text not null unique,
  label text,
  created_by uuid not null references auth.users (id) on delete cascade,
  expires_at timestamptz,
  is_active boolean not null default true,
  created_at timestamptz not null default now()
);
create index org_invite_codes_org_id_idx on public.org_invite_codes (org_id);

create table public.analytics_events (
  id bigint generated always as identity primary key,
  org_id uuid references public.organizations (id) on delete set null,
  user_id uuid not null references auth.users (id) on delete cascade,
  event_type text not null,
  song_id uuid,
  playlist_id uuid,
  metadata jsonb not null default '{}',
  app_version text,
  platform text,
  occurred_at timestamptz not null,
  received_at timestamptz not null default now()
);
create index analytics_events_org_id_occurred_at_idx on public.analytics_events (org_id, occurred_at);

-- The connected cloud account of an organisation. Clients read it through the
-- view cloud_storage_accounts_public; the edge function writes it.
create table public.cloud_storage_accounts (
  org_id uuid primary key references public.organizations (id) on delete cascade,
  provider text not null default 'google_drive' check (provider in ('google_drive')),
  account_email text not null,
  account_user_id text not null,
  app_folder_id text not null,
  connected_by uuid references auth.users (id) on delete set null,
  connected_at timestamptz not null default now(),
  last_quota_total bigint,
  last_quota_used bigint,
  last_quota_check_at timestamptz,
  updated_at timestamptz not null default now()
);

-- Provider grants. No client role has any privilege on this schema's tables;
-- only the edge function (service_role or the superuser) reads them.
create table private.cloud_storage_tokens (
  org_id uuid primary key references public.cloud_storage_accounts (org_id) on delete cascade,
  access_token text not null,
  refresh_token text,
  token_expires_at timestamptz,
  scope text,
  updated_at timestamptz not null default now()
);

create trigger touch_updated_at before insert or update on public.organizations
  for each row execute function private.touch_updated_at();
create trigger touch_updated_at before insert or update on public.user_profiles
  for each row execute function private.touch_updated_at();
create trigger touch_updated_at before insert or update on public.songs
  for each row execute function private.touch_updated_at();
create trigger touch_updated_at before insert or update on public.groups
  for each row execute function private.touch_updated_at();
create trigger touch_updated_at before insert or update on public.playlists
  for each row execute function private.touch_updated_at();
create trigger touch_updated_at before insert or update on public.roles
  for each row execute function private.touch_updated_at();
create trigger touch_updated_at before insert or update on public.cloud_storage_accounts
  for each row execute function private.touch_updated_at();
create trigger touch_updated_at before insert or update on private.cloud_storage_tokens
  for each row execute function private.touch_updated_at();

-- Every account gets its profile with the name given at sign-up.
create function private.create_user_profile() returns trigger
language plpgsql security definer set search_path = public, pg_temp
as $$
begin
  insert into public.user_profiles (user_id, full_name, email)
  values (new.id,
          nullif(btrim(coalesce(new.raw_user_meta_data ->> 'name', new.raw_user_meta_data ->> 'full_name')), ''),
          new.email)
  on conflict (user_id) do nothing;
  return new;
end
$$;

create trigger create_user_profile after insert on auth.users
  for each row execute function private.create_user_profile();

-- Texts that clients write are bounded by what they are used for; a longer
-- one is refused with a message that names the column and its limit
-- (SQLSTATE 22001). Trigger arguments: column, limit, column, limit, ...
-- A jsonb column is measured as its text.
create function private.limit_text_lengths() returns trigger
language plpgsql
as $$
declare
  v_row jsonb := to_jsonb(new);
  v_length integer;
begin
  for i in 0 .. tg_nargs - 1 by 2 loop
    v_length := case jsonb_typeof(v_row -> tg_argv[i])
      when 'string' then char_length(v_row ->> tg_argv[i])
      when 'null' then 0
      else octet_length((v_row -> tg_argv[i])::text)
    end;
    if coalesce(v_length, 0) > tg_argv[i + 1]::integer then
      raise exception '% is longer than % characters', tg_argv[i], tg_argv[i + 1]
        using errcode = '22001', table = tg_table_name, column = tg_argv[i],
              detail = format('%s has %s characters', tg_argv[i], v_length);
    end if;
  end loop;
  return new;
end
$$;

create trigger limit_text_lengths before insert or update on public.organizations
  for each row execute function private.limit_text_lengths('name', 200, 'city', 200, 'timezone', 64);
create trigger limit_text_lengths before insert or update on public.user_profiles
  for each row execute function private.limit_text_lengths('full_name', 200, 'email', 320);
create trigger limit_text_lengths before insert or update on public.songs
  for each row execute function private.limit_text_lengths(
    'title', 300, 'artist', 300, 'youtube_url', 2048, 'thumbnail_url', 2048,
    'original_format', 32, 'cloud_file_id', 512, 'cloud_file_hash', 256);
create trigger limit_text_lengths before insert or update on public.groups
  for each row execute function private.limit_text_lengths('name', 200);
create trigger limit_text_lengths before insert or update on public.playlists
  for each row execute function private.limit_text_lengths('name', 200);
create trigger limit_text_lengths before insert or update on public.playlist_songs
  for each row execute function private.limit_text_lengths('section_id', 100, 'section_label', 200);
create trigger limit_text_lengths before insert or update on public.roles
  for each row execute function private.limit_text_lengths('name', 200);
create trigger limit_text_lengths before insert or update on public.org_invite_codes
  for each row execute function private.limit_text_lengths('label', 200);
create trigger limit_text_lengths before insert or update on public.analytics_events
  for each row execute function private.limit_text_lengths(
    'event_type', 100, 'app_version', 64, 'platform', 64, 'metadata', 32768);
