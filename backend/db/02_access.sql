-- Who may read and write what. Members read only their own organisations;
-- writes need the owner or an organisation-wide role that grants the key.
-- Refused writes surface as 42501, as the front end expects.

grant usage on schema private to anon, authenticated, service_role;

-- Membership and permission checks run as definer so that the policies that
-- call them do not recurse into each other.
create function private.is_member(p_org_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp
as $$
  select auth.uid() is not null and (
    exists (select 1 from organization_members m
            where m.org_id = p_org_id and m.user_id = auth.uid())
    or exists (select 1 from organizations o
               where o.id = p_org_id and o.owner_id = auth.uid()))
$$;

-- The caller's organisations. Read policies test "org_id in (select
-- private.my_org_ids())" so the set is computed once per query, not per row.
create function private.my_org_ids() returns setof uuid
language sql stable security definer set search_path = public, pg_temp
as $$
  select org_id from organization_members where user_id = auth.uid()
  union
  select id from organizations where owner_id = auth.uid()
$$;

-- Also used by the edge function with an explicit user.
create function private.user_has_permission(p_user_id uuid, p_org_id uuid, p_permission text) returns boolean
language sql stable security definer set search_path = public, pg_temp
as $$
  select p_user_id is not null and (
    exists (select 1 from organizations o
            where o.id = p_org_id and o.owner_id = p_user_id)
    or exists (select 1
               from user_role_assignments a
               join organization_members m on m.user_id = a.user_id and m.org_id = a.org_id
               join roles r on r.id = a.role_id and r.org_id = a.org_id
               join role_permissions rp on rp.role_id = a.role_id
               where a.user_id = p_user_id and a.org_id = p_org_id
                 and a.group_id is null and rp.permission = p_permission))
$$;

create function private.has_permission(p_org_id uuid, p_permission text) returns boolean
language sql stable security definer set search_path = public, pg_temp
as $$
  select private.user_has_permission(auth.uid(), p_org_id, p_permission)
$$;

create function private.is_owner(p_org_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp
as $$
  select exists (select 1 from organizations o where o.id = p_org_id and o.owner_id = auth.uid())
$$;

-- Two users share an organisation (profiles are visible between them).
create function private.shares_org_with(p_user_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp
as $$
  select exists (
    select 1 from organization_members mine
    join organization_members theirs on theirs.org_id = mine.org_id
    where mine.user_id = auth.uid() and theirs.user_id = p_user_id)
$$;

grant execute on function private.is_member(uuid), private.my_org_ids(), private.has_permission(uuid, text),
  private.is_owner(uuid), private.shares_org_with(uuid) to anon, authenticated, service_role;
grant execute on function private.user_has_permission(uuid, uuid, text) to service_role;

-- A request role writing directly (not through a procedure of this backend).
create function private.is_client_request() returns boolean
language sql stable
as $$
  select current_user in ('anon', 'authenticated')
$$;
grant execute on function private.is_client_request() to anon, authenticated, service_role;

-- The owner role "Dono" is made only by ensure_owner_role and cannot be
-- renamed, deleted or given permissions by clients; no other role may take
-- its name.
create function private.guard_owner_role() returns trigger
language plpgsql
as $$
begin
  if not private.is_client_request() then
    return coalesce(new, old);
  end if;
  if tg_op in ('UPDATE', 'DELETE') and old.name = 'Dono' then
    raise exception 'the owner role cannot be changed' using errcode = '42501';
  end if;
  if tg_op in ('INSERT', 'UPDATE') and btrim(new.name) = 'Dono' then
    raise exception '"Dono" is reserved' using errcode = '42501';
  end if;
  if tg_op = 'UPDATE' and new.org_id <> old.org_id then
    raise exception 'a role cannot change organisation' using errcode = '42501';
  end if;
  return coalesce(new, old);
end
$$;

create trigger guard_owner_role before insert or update or delete on public.roles
  for each row execute function private.guard_owner_role();

-- Runs as the caller: inside this backend's own procedures current_user is
-- their owner, which is what tells them apart from client writes.
create function private.guard_owner_role_permissions() returns trigger
language plpgsql
as $$
begin
  if private.is_client_request()
     and exists (select 1 from public.roles r where r.id = coalesce(new.role_id, old.role_id) and r.name = 'Dono') then
    raise exception 'the owner role cannot be changed' using errcode = '42501';
  end if;
  return coalesce(new, old);
end
$$;

create trigger guard_owner_role_permissions before insert or update or delete on public.role_permissions
  for each row execute function private.guard_owner_role_permissions();

-- A ministry assignment carries a role but grants nothing; when its role is
-- deleted the member keeps the ministry under the owner role instead of
-- losing it. Organisation-wide assignments of the role go with it.
create function private.keep_ministry_assignments() returns trigger
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_owner_role uuid;
begin
  -- Nothing to keep when the role goes with its organisation.
  if old.name = 'Dono' or not exists (select 1 from organizations where id = old.org_id) then
    return old;
  end if;
  if exists (select 1 from user_role_assignments
             where role_id = old.id and group_id is not null) then
    v_owner_role := private.owner_role_id(old.org_id);
    update user_role_assignments set role_id = v_owner_role
    where role_id = old.id and group_id is not null;
  end if;
  return old;
end
$$;

-- The organisation's owner role, made when missing.
create function private.owner_role_id(p_org_id uuid) returns uuid
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_id uuid;
begin
  select id into v_id from roles where org_id = p_org_id and name = 'Dono';
  if v_id is null then
    insert into roles (org_id, name) values (p_org_id, 'Dono')
    on conflict (org_id) where name = 'Dono' do nothing
    returning id into v_id;
    if v_id is null then
      select id into v_id from roles where org_id = p_org_id and name = 'Dono';
    end if;
  end if;
  return v_id;
end
$$;

create trigger keep_ministry_assignments before delete on public.roles
  for each row execute function private.keep_ministry_assignments();

-- ---------------------------------------------------------------------------
-- Row-level security.

alter table public.organizations enable row level security;
alter table public.organization_members enable row level security;
alter table public.user_profiles enable row level security;
alter table public.songs enable row level security;
alter table public.groups enable row level security;
alter table public.song_groups enable row level security;
alter table public.playlists enable row level security;
alter table public.playlist_songs enable row level security;
alter table public.roles enable row level security;
alter table public.role_permissions enable row level security;
alter table public.user_role_assignments enable row level security;
alter table public.org_invite_codes enable row level security;
alter table public.analytics_events enable row level security;
alter table public.cloud_storage_accounts enable row level security;
alter table private.cloud_storage_tokens enable row level security;

-- organizations: created by their owner; name, city and time zone changed by
-- holders of manage_members; ownership and deletion only through procedures.
create policy organizations_select on public.organizations for select to authenticated
  -- owner_id first: a row being inserted is not yet in my_org_ids().
  using (owner_id = auth.uid() or id in (select private.my_org_ids()));
create policy organizations_insert on public.organizations for insert to authenticated
  with check (owner_id = auth.uid());
create policy organizations_update on public.organizations for update to authenticated
  using (private.has_permission(id, 'manage_members'))
  with check (private.has_permission(id, 'manage_members'));
grant select on public.organizations to authenticated;
grant insert (name, owner_id, city, timezone) on public.organizations to authenticated;
grant update (name, city, timezone) on public.organizations to authenticated;

-- organization_members: the owner adds themself to a new organisation; every
-- other membership comes from redeem_invite_code.
create policy organization_members_select on public.organization_members for select to authenticated
  using (org_id in (select private.my_org_ids()));
create policy organization_members_insert on public.organization_members for insert to authenticated
  with check (user_id = auth.uid() and private.is_owner(org_id));
grant select on public.organization_members to authenticated;
grant insert (user_id, org_id) on public.organization_members to authenticated;

create policy user_profiles_select on public.user_profiles for select to authenticated
  using (user_id = auth.uid() or private.shares_org_with(user_id));
grant select (user_id, full_name, email, created_at, updated_at) on public.user_profiles to authenticated;

-- songs: added with add_songs by the adder themself. Title, artist, type and
-- ministries change through update_song (manage_songs); every member's device
-- writes the file columns (duration, format, backup state) directly.
create policy songs_select on public.songs for select to authenticated
  using (org_id in (select private.my_org_ids()));
create policy songs_insert on public.songs for insert to authenticated
  with check (added_by = auth.uid() and private.has_permission(org_id, 'add_songs'));
create policy songs_update on public.songs for update to authenticated
  using (org_id in (select private.my_org_ids()))
  with check (org_id in (select private.my_org_ids()));
-- The adder may take back a song they added (a failed ministry link undoes
-- the insert) while no service uses it.
create policy songs_delete on public.songs for delete to authenticated
  using (private.has_permission(org_id, 'manage_songs')
         or (added_by = auth.uid() and private.has_permission(org_id, 'add_songs')
             and not exists (select 1 from public.playlist_songs ps where ps.song_id = id)));
grant select on public.songs to authenticated;
grant insert (org_id, youtube_url, title, artist, thumbnail_url, duration_seconds, song_type,
              source, original_format, backup_status, added_by) on public.songs to authenticated;
grant update (duration_seconds, original_format, backup_status, cloud_file_id, cloud_file_size,
              cloud_file_hash) on public.songs to authenticated;
grant delete on public.songs to authenticated;

create policy song_groups_select on public.song_groups for select to authenticated
  using (song_id in (select s.id from public.songs s));
create policy song_groups_insert on public.song_groups for insert to authenticated
  with check (exists (
    select 1 from public.songs s join public.groups g on g.org_id = s.org_id
    where s.id = song_id and g.id = group_id
      and (private.has_permission(s.org_id, 'manage_songs')
           or (s.added_by = auth.uid() and private.has_permission(s.org_id, 'add_songs')))));
grant select, insert on public.song_groups to authenticated;

create policy groups_select on public.groups for select to authenticated
  using (org_id in (select private.my_org_ids()));
create policy groups_insert on public.groups for insert to authenticated
  with check (private.has_permission(org_id, 'manage_groups'));
create policy groups_update on public.groups for update to authenticated
  using (private.has_permission(org_id, 'manage_groups'))
  with check (private.has_permission(org_id, 'manage_groups'));
create policy groups_delete on public.groups for delete to authenticated
  using (private.has_permission(org_id, 'manage_groups'));
grant select, delete on public.groups to authenticated;
grant insert (org_id, name, color_index) on public.groups to authenticated;
grant update (name, color_index) on public.groups to authenticated;

-- Services and their entries change only through procedures.
create policy playlists_select on public.playlists for select to authenticated
  using (org_id in (select private.my_org_ids()));
grant select on public.playlists to authenticated;

create policy playlist_songs_select on public.playlist_songs for select to authenticated
  using (playlist_id in (select p.id from public.playlists p));
grant select on public.playlist_songs to authenticated;

create policy roles_select on public.roles for select to authenticated
  using (org_id in (select private.my_org_ids()));
create policy roles_insert on public.roles for insert to authenticated
  with check (private.has_permission(org_id, 'manage_roles'));
create policy roles_update on public.roles for update to authenticated
  using (private.has_permission(org_id, 'manage_roles'))
  with check (private.has_permission(org_id, 'manage_roles'));
create policy roles_delete on public.roles for delete to authenticated
  using (private.has_permission(org_id, 'manage_roles'));
grant select, delete on public.roles to authenticated;
grant insert (org_id, name) on public.roles to authenticated;
grant update (name) on public.roles to authenticated;

create policy role_permissions_select on public.role_permissions for select to authenticated
  using (role_id in (select r.id from public.roles r));
create policy role_permissions_insert on public.role_permissions for insert to authenticated
  with check (exists (select 1 from public.roles r
                      where r.id = role_id and private.has_permission(r.org_id, 'manage_roles')));
create policy role_permissions_delete on public.role_permissions for delete to authenticated
  using (exists (select 1 from public.roles r
                 where r.id = role_id and private.has_permission(r.org_id, 'manage_roles')));
grant select, insert, delete on public.role_permissions to authenticated;

create policy user_role_assignments_select on public.user_role_assignments for select to authenticated
  using (org_id in (select private.my_org_ids()));
grant select on public.user_role_assignments to authenticated;

-- Invite codes are a way in: only those who may invite see them.
create policy org_invite_codes_select on public.org_invite_codes for select to authenticated
  using (private.has_permission(org_id, 'manage_members'));
grant select on public.org_invite_codes to authenticated;

-- Analytics: insert only, as the signed-in user, into their own organisations.
create policy analytics_events_insert on public.analytics_events for insert to authenticated
  with check (user_id = auth.uid() and (org_id is null or private.is_member(org_id)));
grant insert (org_id, user_id, event_type, song_id, playlist_id, metadata, app_version, platform,
              occurred_at) on public.analytics_events to authenticated;

create policy cloud_storage_accounts_select on public.cloud_storage_accounts for select to authenticated
  using (org_id in (select private.my_org_ids()));
grant select on public.cloud_storage_accounts to authenticated;

create view public.cloud_storage_accounts_public with (security_invoker = true) as
  select org_id, provider, account_email, account_user_id, app_folder_id, connected_by,
         connected_at, last_quota_total, last_quota_used, last_quota_check_at, updated_at
  from public.cloud_storage_accounts;
grant select on public.cloud_storage_accounts_public to authenticated;

-- The service role (edge function, maintenance) sees and writes everything.
grant all on all tables in schema public to service_role;
grant all on all sequences in schema public to service_role;
grant all on private.cloud_storage_tokens to service_role;
revoke all on private.cloud_storage_tokens from anon, authenticated;

create function public.server_now() returns timestamptz
language sql stable
as $$
  select clock_timestamp()
$$;
grant execute on function public.server_now() to anon, authenticated, service_role;
