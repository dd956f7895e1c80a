-- Remote procedures of services (playlists) and their sections.
-- Positions are 1-based and run over the whole service, section after section.

create function public.create_playlist(
  p_org_id uuid, p_name text, p_scheduled_at timestamptz, p_scheduled_end timestamptz
) returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_id uuid;
begin
  if not private.is_member(p_org_id) then
    return private.refusal('not_found');
  end if;
  if not private.has_permission(p_org_id, 'manage_playlists') then
    return private.refusal('forbidden');
  end if;
  if p_scheduled_end <= p_scheduled_at then
    return private.refusal('invalid_time_range');
  end if;
  insert into playlists (org_id, name, scheduled_at, scheduled_end)
  values (p_org_id, btrim(p_name), p_scheduled_at, p_scheduled_end)
  returning id into v_id;
  return jsonb_build_object('ok', true, 'id', v_id);
end
$$;

create function public.update_playlist(
  p_id uuid, p_name text, p_scheduled_at timestamptz, p_scheduled_end timestamptz
) returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_org_id uuid := private.lock_playlist(p_id);
  v_refused jsonb := private.refusal_unless(v_org_id, private.has_permission(v_org_id, 'manage_playlists'));
begin
  if v_refused is not null then
    return v_refused;
  end if;
  if p_scheduled_end <= p_scheduled_at then
    return private.refusal('invalid_time_range');
  end if;
  update playlists
  set name = btrim(p_name), scheduled_at = p_scheduled_at, scheduled_end = p_scheduled_end
  where id = p_id;
  return jsonb_build_object('ok', true, 'id', p_id);
end
$$;

-- A copy under a new name and time with the same sections and songs.
create function public.duplicate_playlist(
  p_source_id uuid, p_new_name text, p_scheduled_at timestamptz, p_scheduled_end timestamptz
) returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_org_id uuid := private.lock_playlist(p_source_id);
  v_refused jsonb := private.refusal_unless(v_org_id, private.has_permission(v_org_id, 'manage_playlists'));
  v_id uuid;
begin
  if v_refused is not null then
    return v_refused;
  end if;
  if p_scheduled_end <= p_scheduled_at then
    return private.refusal('invalid_time_range');
  end if;
  insert into playlists (org_id, name, scheduled_at, scheduled_end)
  values (v_org_id, btrim(p_new_name), p_scheduled_at, p_scheduled_end)
  returning id into v_id;
  insert into playlist_songs (playlist_id, section_id, song_id, position, group_id, section_label)
  select v_id, section_id, song_id, position, group_id, section_label
  from playlist_songs where playlist_id = p_source_id;
  return jsonb_build_object('ok', true, 'id', v_id);
end
$$;

create function public.delete_playlist(p_id uuid) returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_org_id uuid := private.lock_playlist(p_id);
  v_refused jsonb := private.refusal_unless(v_org_id, private.has_permission(v_org_id, 'manage_playlists'));
begin
  if v_refused is not null then
    return v_refused;
  end if;
  delete from playlists where id = p_id;
  return jsonb_build_object('ok', true, 'id', p_id);
end
$$;

-- Adds a song to a section; a section id the service does not have yet starts
-- a new section at the end with the given ministry and label. In an existing
-- section the song goes last and takes the section's ministry and label.
create function public.add_song_to_playlist(
  p_playlist_id uuid, p_song_id uuid, p_section_id text,
  p_group_id uuid default null, p_section_label text default null
) returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_org_id uuid := private.lock_playlist(p_playlist_id);
  v_refused jsonb := private.refusal_unless(v_org_id, private.can_edit_setlist(v_org_id));
  v_group_id uuid;
  v_label text;
  v_position integer;
begin
  if v_refused is not null then
    return v_refused;
  end if;
  if coalesce(btrim(p_section_id), '') = ''
     or not exists (select 1 from songs where id = p_song_id and org_id = v_org_id)
     or (p_group_id is not null
         and not exists (select 1 from groups where id = p_group_id and org_id = v_org_id)) then
    return private.refusal('not_found');
  end if;
  if exists (select 1 from playlist_songs
             where playlist_id = p_playlist_id and section_id = p_section_id and song_id = p_song_id) then
    return private.refusal('already_in_section');
  end if;

  perform private.renumber_playlist(p_playlist_id);
  select group_id, section_label, max(position) over ()
    into v_group_id, v_label, v_position
  from playlist_songs
  where playlist_id = p_playlist_id and section_id = p_section_id
  order by position
  limit 1;

  if v_position is null then
    v_group_id := p_group_id;
    v_label := nullif(btrim(p_section_label), '');
    select coalesce(max(position), 0) + 1 into v_position
    from playlist_songs where playlist_id = p_playlist_id;
  else
    v_position := v_position + 1;
    update playlist_songs set position = position + 1
    where playlist_id = p_playlist_id and position >= v_position;
  end if;

  insert into playlist_songs (playlist_id, section_id, song_id, position, group_id, section_label)
  values (p_playlist_id, p_section_id, p_song_id, v_position, v_group_id, v_label);
  return jsonb_build_object('ok', true, 'playlist_id', p_playlist_id, 'section_id', p_section_id,
                            'song_id', p_song_id, 'position', v_position);
end
$$;

create function public.remove_song_from_playlist(
  p_playlist_id uuid, p_section_id text, p_song_id uuid
) returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_org_id uuid := private.lock_playlist(p_playlist_id);
  v_refused jsonb := private.refusal_unless(v_org_id, private.can_edit_setlist(v_org_id));
begin
  if v_refused is not null then
    return v_refused;
  end if;
  delete from playlist_songs
  where playlist_id = p_playlist_id and section_id = p_section_id and song_id = p_song_id;
  if not found then
    return private.refusal('not_found');
  end if;
  return jsonb_build_object('ok', true);
end
$$;

-- Renames a free-label section; a label of blanks is refused ("invalid_label").
create function public.rename_playlist_section(
  p_playlist_id uuid, p_section_id text, p_new_label text
) returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_org_id uuid := private.lock_playlist(p_playlist_id);
  v_refused jsonb := private.refusal_unless(v_org_id, private.can_edit_setlist(v_org_id));
begin
  if v_refused is not null then
    return v_refused;
  end if;
  if coalesce(btrim(p_new_label), '') = '' then
    return private.refusal('invalid_label');
  end if;
  update playlist_songs set section_label = btrim(p_new_label)
  where playlist_id = p_playlist_id and section_id = p_section_id;
  if not found then
    return private.refusal('not_found');
  end if;
  return jsonb_build_object('ok', true);
end
$$;

create function public.delete_playlist_section(p_playlist_id uuid, p_section_id text) returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_org_id uuid := private.lock_playlist(p_playlist_id);
  v_refused jsonb := private.refusal_unless(v_org_id, private.can_edit_setlist(v_org_id));
begin
  if v_refused is not null then
    return v_refused;
  end if;
  delete from playlist_songs where playlist_id = p_playlist_id and section_id = p_section_id;
  if not found then
    return private.refusal('not_found');
  end if;
  return jsonb_build_object('ok', true);
end
$$;

-- Moves one entry to p_to_position of the service's order as counted without
-- the moved entry (clamped to the ends). Moved into another section, the
-- entry takes that section's ministry and label.
create function public.move_playlist_song(
  p_playlist_id uuid, p_song_id uuid, p_from_section_id text, p_to_section_id text,
  p_to_position integer
) returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_org_id uuid := private.lock_playlist(p_playlist_id);
  v_refused jsonb := private.refusal_unless(v_org_id, private.can_edit_setlist(v_org_id));
  v_others integer;
  v_position integer;
  v_group_id uuid;
  v_label text;
  v_target_found boolean := false;
begin
  if v_refused is not null then
    return v_refused;
  end if;
  if not exists (select 1 from playlist_songs
                 where playlist_id = p_playlist_id and section_id = p_from_section_id
                   and song_id = p_song_id)
     or coalesce(btrim(p_to_section_id), '') = '' then
    return private.refusal('not_found');
  end if;
  if p_to_section_id <> p_from_section_id
     and exists (select 1 from playlist_songs
                 where playlist_id = p_playlist_id and section_id = p_to_section_id
                   and song_id = p_song_id) then
    return private.refusal('already_in_section');
  end if;

  perform private.renumber_playlist(p_playlist_id);
  select count(*) - 1 into v_others from playlist_songs where playlist_id = p_playlist_id;
  v_position := least(greatest(coalesce(p_to_position, v_others + 1), 1), v_others + 1);

  -- Close the moved entry's slot, open one at the new position.
  update playlist_songs set position = position - 1
  where playlist_id = p_playlist_id
    and position > (select position from playlist_songs
                    where playlist_id = p_playlist_id and section_id = p_from_section_id
                      and song_id = p_song_id);
  update playlist_songs set position = position + 1
  where playlist_id = p_playlist_id and position >= v_position
    and not (section_id = p_from_section_id and song_id = p_song_id);

  if p_to_section_id <> p_from_section_id then
    select group_id, section_label, true into v_group_id, v_label, v_target_found
    from playlist_songs
    where playlist_id = p_playlist_id and section_id = p_to_section_id
    order by position limit 1;
  end if;

  update playlist_songs
  set section_id = p_to_section_id,
      position = v_position,
      group_id = case when v_target_found then v_group_id else group_id end,
      section_label = case when v_target_found then v_label else section_label end
  where playlist_id = p_playlist_id and section_id = p_from_section_id and song_id = p_song_id;

  -- A position inside another section's run is pulled to that section's edge.
  perform private.renumber_playlist(p_playlist_id);
  return jsonb_build_object('ok', true);
end
$$;

-- Moves a section to p_target_index among the other sections (1-based,
-- clamped), or with p_merge_into_section_id merges its songs into that
-- section: they go before the target's songs when the drop point lies just
-- before the target, after them otherwise; songs already in the target are
-- dropped from the source instead of being doubled.
create function public.move_playlist_section(
  p_playlist_id uuid, p_section_id text, p_target_index integer,
  p_merge_into_section_id text default null
) returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_org_id uuid := private.lock_playlist(p_playlist_id);
  v_refused jsonb := private.refusal_unless(v_org_id, private.can_edit_setlist(v_org_id));
  v_others text[];
  v_index integer;
  v_count integer;
  v_offset integer;
  v_group_id uuid;
  v_label text;
begin
  if v_refused is not null then
    return v_refused;
  end if;
  if not exists (select 1 from playlist_songs
                 where playlist_id = p_playlist_id and section_id = p_section_id) then
    return private.refusal('not_found');
  end if;

  perform private.renumber_playlist(p_playlist_id);
  select array_agg(section_id order by first_position) into v_others
  from (select section_id, min(position) as first_position
        from playlist_songs
        where playlist_id = p_playlist_id and section_id <> p_section_id
        group by section_id) s;
  v_others := coalesce(v_others, '{}');
  v_count := cardinality(v_others);
  -- 0-based slot among the other sections.
  v_index := least(greatest(coalesce(p_target_index, v_count + 1) - 1, 0), v_count);

  if p_merge_into_section_id is null or p_merge_into_section_id = p_section_id then
    perform private.renumber_playlist(
      p_playlist_id, v_others[1:v_index] || p_section_id || v_others[v_index + 1:v_count]);
    return jsonb_build_object('ok', true);
  end if;

  if not (p_merge_into_section_id = any (v_others)) then
    return private.refusal('not_found');
  end if;

  delete from playlist_songs s
  where s.playlist_id = p_playlist_id and s.section_id = p_section_id
    and exists (select 1 from playlist_songs t
                where t.playlist_id = p_playlist_id and t.section_id = p_merge_into_section_id
                  and t.song_id = s.song_id);

  select group_id, section_label into v_group_id, v_label
  from playlist_songs
  where playlist_id = p_playlist_id and section_id = p_merge_into_section_id
  order by position limit 1;

  select count(*) + 1 into v_offset from playlist_songs where playlist_id = p_playlist_id;
  if v_index < v_count and v_others[v_index + 1] = p_merge_into_section_id then
    v_offset := -v_offset;
  end if;

  update playlist_songs
  set section_id = p_merge_into_section_id, group_id = v_group_id, section_label = v_label,
      position = position + v_offset
  where playlist_id = p_playlist_id and section_id = p_section_id;

  perform private.renumber_playlist(p_playlist_id, v_others);
  return jsonb_build_object('ok', true);
end
$$;

grant execute on function
  public.create_playlist(uuid, text, timestamptz, timestamptz),
  public.update_playlist(uuid, text, timestamptz, timestamptz),
  public.duplicate_playlist(uuid, text, timestamptz, timestamptz),
  public.delete_playlist(uuid),
  public.add_song_to_playlist(uuid, uuid, text, uuid, text),
  public.remove_song_from_playlist(uuid, text, uuid),
  public.rename_playlist_section(uuid, text, text),
  public.delete_playlist_section(uuid, text),
  public.move_playlist_song(uuid, uuid, text, text, integer),
  public.move_playlist_section(uuid, text, integer, text)
to authenticated;
