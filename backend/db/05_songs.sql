-- Remote procedures of the song library.

-- delete_song(p_song_id) -> {ok, id} | not_found | forbidden
create function public.delete_song(p_song_id uuid) returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_org_id uuid := (select org_id from songs where id = p_song_id and private.is_member(org_id));
  v_refused jsonb := private.refusal_unless(v_org_id, private.has_permission(v_org_id, 'manage_songs'));
begin
  if v_refused is not null then
    return v_refused;
  end if;
  delete from songs where id = p_song_id;
  return jsonb_build_object('ok', true, 'id', p_song_id);
end
$$;

-- update_song: title, artist, type, address, picture, duration and the song's
-- ministries (p_group_ids null removes them all; ids that are not ministries
-- of the song's organisation are skipped). The adder of a song never changes:
-- p_added_by is accepted and ignored.
create function public.update_song(
  p_song_id uuid,
  p_org_id uuid,
  p_youtube_url text,
  p_thumbnail_url text,
  p_duration_seconds integer,
  p_title text,
  p_artist text,
  p_song_type text,
  p_group_ids uuid[],
  p_added_by uuid default null
) returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_org_id uuid := (select org_id from songs
                    where id = p_song_id and org_id = p_org_id and private.is_member(org_id)
                    for update);
  v_refused jsonb := private.refusal_unless(v_org_id, private.has_permission(v_org_id, 'manage_songs'));
begin
  if v_refused is not null then
    return v_refused;
  end if;

  update songs
  set youtube_url = p_youtube_url,
      thumbnail_url = p_thumbnail_url,
      duration_seconds = p_duration_seconds,
      title = p_title,
      artist = p_artist,
      song_type = coalesce(p_song_type, 'normal')
  where id = p_song_id;

  delete from song_groups
  where song_id = p_song_id and (p_group_ids is null or group_id <> all (p_group_ids));
  insert into song_groups (song_id, group_id)
  select p_song_id, g.id from groups g
  where g.org_id = v_org_id and g.id = any (coalesce(p_group_ids, '{}'))
  on conflict do nothing;

  return jsonb_build_object('ok', true, 'id', p_song_id);
end
$$;

grant execute on function public.delete_song(uuid) to authenticated;
grant execute on function public.update_song(uuid, uuid, text, text, integer, text, text, text, uuid[], uuid)
  to authenticated;
