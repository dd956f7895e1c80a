-- Change feed for the gateway's realtime service.
--
-- Every insert, update and delete of the watched tables sends one
-- notification on the channel "realtime" (LISTEN realtime), delivered at
-- commit. The payload is JSON text:
--
--   {
--     "schema": "public",
--     "table": "songs",                      -- table name
--     "type": "INSERT" | "UPDATE" | "DELETE",
--     "record": {...} | null,                -- the new row (null for DELETE)
--     "old_record": {...} | null,            -- the old row (null for INSERT)
--     "org_id": "<uuid>" | null,             -- organisation of the row
--     "commit_timestamp": "2026-12-15T10:00:00.123456Z",
--     "truncated": false
--   }
--
-- org_id is the row's own org_id (organizations: its id; playlist_songs,
-- song_groups, role_permissions: the org of the parent service, song or
-- role). It is null when the parent is already gone, as for entries deleted
-- together with their service, song or role: the parent's own DELETE event
-- carries the organisation in that case.
--
-- NOTIFY payloads must stay below 8000 bytes. A row too large for that (a
-- song with very long texts, say) is sent with "truncated": true and
-- record/old_record reduced to the primary key columns plus org_id; the
-- gateway re-selects the row if it needs more.
--
-- Delivery rule for the gateway: before passing an INSERT or UPDATE to a
-- subscriber, re-select the row by its primary key under that subscriber's
-- role and claims, and deliver only when it is visible. A DELETE cannot be
-- re-selected: deliver it when org_id is not null and the subscriber can
-- see the organisation (select id from organizations where id = org_id
-- under the subscriber's role).
--
-- Watched tables and their primary keys (trigger arguments below):
--   songs(id) playlists(id) groups(id) organization_members(user_id, org_id)
--   roles(id) org_invite_codes(id) organizations(id)
--   playlist_songs(playlist_id, section_id, song_id) song_groups(song_id, group_id)
--   role_permissions(role_id, permission) user_role_assignments(id)

create function private.realtime_org_id(p_table text, p_row jsonb) returns uuid
language plpgsql stable security definer set search_path = public, pg_temp
as $$
begin
  case p_table
    when 'organizations' then
      return (p_row ->> 'id')::uuid;
    when 'playlist_songs' then
      return (select org_id from playlists where id = (p_row ->> 'playlist_id')::uuid);
    when 'song_groups' then
      return (select org_id from songs where id = (p_row ->> 'song_id')::uuid);
    when 'role_permissions' then
      return (select org_id from roles where id = (p_row ->> 'role_id')::uuid);
    else
      return (p_row ->> 'org_id')::uuid;
  end case;
end
$$;

-- The key columns of a row (trigger arguments) plus its organisation.
create function private.realtime_keys(p_row jsonb, p_keys text[], p_org_id uuid) returns jsonb
language sql immutable
as $$
  select case when p_row is null then null else
    coalesce((select jsonb_object_agg(k, p_row -> k) from unnest(p_keys) as k), '{}'::jsonb)
    || jsonb_build_object('org_id', p_org_id)
  end
$$;

create function private.notify_realtime() returns trigger
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_record jsonb := case when tg_op <> 'DELETE' then to_jsonb(new) end;
  v_old jsonb := case when tg_op <> 'INSERT' then to_jsonb(old) end;
  v_org uuid := private.realtime_org_id(tg_table_name, coalesce(v_record, v_old));
  v_payload text;
begin
  v_payload := jsonb_build_object(
    'schema', tg_table_schema,
    'table', tg_table_name,
    'type', tg_op,
    'record', v_record,
    'old_record', v_old,
    'org_id', v_org,
    'commit_timestamp', to_char(now() at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"'),
    'truncated', false)::text;
  if octet_length(v_payload) >= 8000 then
    v_payload := jsonb_build_object(
      'schema', tg_table_schema,
      'table', tg_table_name,
      'type', tg_op,
      'record', private.realtime_keys(v_record, tg_argv, v_org),
      'old_record', private.realtime_keys(v_old, tg_argv, v_org),
      'org_id', v_org,
      'commit_timestamp', to_char(now() at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"'),
      'truncated', true)::text;
  end if;
  perform pg_notify('realtime', v_payload);
  return null;
end
$$;

create trigger notify_realtime after insert or update or delete on public.songs
  for each row execute function private.notify_realtime('id');
create trigger notify_realtime after insert or update or delete on public.playlists
  for each row execute function private.notify_realtime('id');
create trigger notify_realtime after insert or update or delete on public.groups
  for each row execute function private.notify_realtime('id');
create trigger notify_realtime after insert or update or delete on public.organization_members
  for each row execute function private.notify_realtime('user_id', 'org_id');
create trigger notify_realtime after insert or update or delete on public.roles
  for each row execute function private.notify_realtime('id');
create trigger notify_realtime after insert or update or delete on public.org_invite_codes
  for each row execute function private.notify_realtime('id');
create trigger notify_realtime after insert or update or delete on public.organizations
  for each row execute function private.notify_realtime('id');
create trigger notify_realtime after insert or update or delete on public.playlist_songs
  for each row execute function private.notify_realtime('playlist_id', 'section_id', 'song_id');
create trigger notify_realtime after insert or update or delete on public.song_groups
  for each row execute function private.notify_realtime('song_id', 'group_id');
create trigger notify_realtime after insert or update or delete on public.role_permissions
  for each row execute function private.notify_realtime('role_id', 'permission');
create trigger notify_realtime after insert or update or delete on public.user_role_assignments
  for each row execute function private.notify_realtime('id');
