-- Shared pieces of the remote procedures. Every procedure answers an
-- envelope: {"ok": true, ...} or {"ok": false, "error": "<code>"}.

create function private.refusal(p_code text) returns jsonb
language sql immutable
as $$
  select jsonb_build_object('ok', false, 'error', p_code)
$$;

-- The refusal for a target: "not_found" when the caller cannot see it (no
-- organisation), "forbidden" when not allowed, null when the call may go on.
create function private.refusal_unless(p_org_id uuid, p_allowed boolean) returns jsonb
language sql immutable
as $$
  select case
    when p_org_id is null then private.refusal('not_found')
    when not coalesce(p_allowed, false) then private.refusal('forbidden')
  end
$$;

-- Building a service's setlist: the service managers and those allowed to
-- put songs into existing services.
create function private.can_edit_setlist(p_org_id uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp
as $$
  select private.has_permission(p_org_id, 'manage_playlists')
      or private.has_permission(p_org_id, 'add_songs_to_playlist')
$$;

-- Rewrites the positions of a service to 1..n: sections one after another
-- (in p_section_order when given, else by their first position), the songs
-- of a section by position.
create function private.renumber_playlist(p_playlist_id uuid, p_section_order text[] default null)
returns void
language sql security definer set search_path = public, pg_temp
as $$
  with rows as (
    select section_id, song_id, position,
           min(position) over (partition by section_id) as first_position
    from playlist_songs
    where playlist_id = p_playlist_id
  ), ranked as (
    select section_id, song_id,
           row_number() over (order by coalesce(array_position(p_section_order, section_id), 0),
                                       first_position, section_id, position, song_id) as new_position
    from rows
  )
  update playlist_songs t
  set position = r.new_position
  from ranked r
  where t.playlist_id = p_playlist_id and t.section_id = r.section_id and t.song_id = r.song_id
    and t.position <> r.new_position
$$;

-- Entries removed in any way (a song deleted from the library, a section
-- removed, a merge) leave no gaps behind.
create function private.close_position_gaps() returns trigger
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_playlist_id uuid;
begin
  for v_playlist_id in
    select distinct g.playlist_id from gone g
    join playlists p on p.id = g.playlist_id
  loop
    perform private.renumber_playlist(v_playlist_id);
  end loop;
  return null;
end
$$;

create trigger close_position_gaps after delete on public.playlist_songs
  referencing old table as gone
  for each statement execute function private.close_position_gaps();

-- The service, locked against concurrent reordering, when the caller can see it.
create function private.lock_playlist(p_playlist_id uuid) returns uuid
language sql security definer set search_path = public, pg_temp
as $$
  select org_id from playlists
  where id = p_playlist_id and private.is_member(org_id)
  for update
$$;
