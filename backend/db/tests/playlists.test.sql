-- Services: the envelope of each procedure, sections and dense positions.
\ir fixture.sql

-- create / update / duplicate / delete
select tests.act_as(:'maria');
select tests.equal('create_playlist without manage_playlists', public.create_playlist(
  :'org_a', 'X', '2027-02-07T12:00:00Z', '2027-02-07T13:00:00Z'), '{"ok": false, "error": "forbidden"}'::jsonb);
select tests.act_as(:'otto');
select tests.equal('create_playlist in another organisation', public.create_playlist(
  :'org_a', 'X', '2027-02-07T12:00:00Z', '2027-02-07T13:00:00Z') ->> 'error', 'not_found');
select tests.act_as(:'eva');
select tests.equal('create_playlist with end equal to start', public.create_playlist(
  :'org_a', 'X', '2027-02-07T12:00:00Z', '2027-02-07T12:00:00Z') ->> 'error', 'invalid_time_range');
select public.create_playlist(:'org_a', '  Vigília  ', '2027-02-07T22:00:00Z', '2027-02-08T01:00:00Z') as created \gset
select tests.equal('create_playlist answers ok', (:'created'::jsonb) ->> 'ok', 'true');
select tests.equal('new service stored with its trimmed name and times',
  (select name || ' ' || scheduled_at::text || ' ' || scheduled_end::text from playlists
   where id = ((:'created'::jsonb) ->> 'id')::uuid),
  'Vigília 2027-02-07 22:00:00+00 2027-02-08 01:00:00+00');

select tests.equal('update_playlist', public.update_playlist(
  :'culto', 'Culto da manhã', '2027-01-03T10:00:00Z', '2027-01-03T11:30:00Z'),
  jsonb_build_object('ok', true, 'id', :'culto'::uuid));
select tests.equal('update_playlist with end before start', public.update_playlist(
  :'culto', 'Culto', '2027-01-03T10:00:00Z', '2027-01-03T09:00:00Z') ->> 'error', 'invalid_time_range');
select tests.equal('update_playlist of a missing service', public.update_playlist(
  gen_random_uuid(), 'Culto', '2027-01-03T10:00:00Z', '2027-01-03T11:00:00Z') ->> 'error', 'not_found');
select tests.equal('update_playlist of another organisation''s service', public.update_playlist(
  :'culto_b', 'Culto', '2027-01-03T10:00:00Z', '2027-01-03T11:00:00Z') ->> 'error', 'not_found');

-- Setlist: a new section id starts a section at the end, with its ministry and label.
select tests.equal('add_song_to_playlist', public.add_song_to_playlist(
  :'culto', :'alfa', 's1', null, null) ->> 'ok', 'true');
select public.add_song_to_playlist(:'culto', :'beta', 's1', null, null);
select public.add_song_to_playlist(:'culto', :'delta', 's2', :'louvor', 'Louvor');
select public.add_song_to_playlist(:'culto', :'alfa', 's3', null, '  Solo  ');
select tests.equal('the same song in a second section', tests.layout(:'culto'),
  's1: Alfa Beta | s2: Delta | s3: Alfa');
select tests.equal('added into an existing section: last of it, with its ministry and label',
  public.add_song_to_playlist(:'culto', :'gama', 's1', :'louvor', 'ignored') ->> 'position', '3');
select tests.equal('layout after adding into a middle section', tests.layout(:'culto'),
  's1: Alfa Beta Gama | s2: Delta | s3: Alfa');
select tests.equal('entry keeps the section''s ministry and label',
  (select coalesce(group_id::text, '-') || '/' || coalesce(section_label, '-') from playlist_songs
   where playlist_id = :'culto' and section_id = 's1' and song_id = :'gama'), '-/-');
select tests.equal('new section label trimmed',
  (select section_label from playlist_songs where playlist_id = :'culto' and section_id = 's3'), 'Solo');
select tests.check('positions dense after additions', tests.is_dense(:'culto'));
select tests.equal('song already in the section', public.add_song_to_playlist(
  :'culto', :'alfa', 's1', null, null), '{"ok": false, "error": "already_in_section"}'::jsonb);
select tests.equal('song of another organisation', public.add_song_to_playlist(
  :'culto', :'song_b', 's1', null, null) ->> 'error', 'not_found');
select tests.equal('ministry of another organisation', public.add_song_to_playlist(
  :'culto', :'gama', 's9', :'coral_b', null) ->> 'error', 'not_found');

select tests.act_as(:'maria');
select tests.equal('member without setlist keys', public.add_song_to_playlist(
  :'culto', :'delta', 's1', null, null) ->> 'error', 'forbidden');
select tests.equal('member cannot remove', public.remove_song_from_playlist(
  :'culto', 's1', :'alfa') ->> 'error', 'forbidden');
select tests.act_as(:'otto');
select tests.equal('outsider sees no service', public.add_song_to_playlist(
  :'culto', :'song_b', 's1', null, null) ->> 'error', 'not_found');
select tests.act_as(:'sara');
select tests.equal('holder of add_songs_to_playlist adds', public.add_song_to_playlist(
  :'culto', :'delta', 's1', null, null) ->> 'ok', 'true');
select tests.equal('holder of add_songs_to_playlist removes', public.remove_song_from_playlist(
  :'culto', 's1', :'delta') ->> 'ok', 'true');
select tests.equal('remove of an entry that is not there', public.remove_song_from_playlist(
  :'culto', 's1', :'delta') ->> 'error', 'not_found');
select tests.equal('holder of add_songs_to_playlist cannot edit the service', public.update_playlist(
  :'culto', 'X', null, null) ->> 'error', 'forbidden');
select tests.check('positions dense after a removal', tests.is_dense(:'culto'));

-- Moves, a table of cases. Each case starts from the same layout
--   s1: Alfa Beta Gama | s2 (Louvor ministry): Delta | s3 (label Solo): Alfa
-- and checks the answer, the layout and that positions stay 1..n.
select tests.act_as(:'eva');
create function pg_temp.reset_culto(p_culto uuid) returns void
language plpgsql as $$
declare
  v_louvor uuid := (select id from groups where name = 'Louvor');
begin
  perform public.delete_playlist_section(p_culto, s) from unnest(array['s1', 's2', 's3']) s;
  perform public.add_song_to_playlist(p_culto, (select id from songs where title = t), 's1', null, null)
  from unnest(array['Alfa', 'Beta', 'Gama']) t;
  perform public.add_song_to_playlist(p_culto, (select id from songs where title = 'Delta'), 's2', v_louvor, 'Louvor');
  perform public.add_song_to_playlist(p_culto, (select id from songs where title = 'Alfa'), 's3', null, 'Solo');
end $$;

create function pg_temp.check_move(p_culto uuid, p_name text, p_answer jsonb, p_expected text,
                                   p_answer_expected text default 'ok') returns void
language plpgsql as $$
begin
  perform tests.equal(p_name || ': answer', coalesce(p_answer ->> 'error', 'ok'), p_answer_expected);
  perform tests.equal(p_name || ': layout', tests.layout(p_culto), p_expected);
  perform tests.check(p_name || ': positions dense', tests.is_dense(p_culto));
end $$;

create function pg_temp.move_song_case(p_culto uuid, p_name text, p_title text, p_from text, p_to text,
                                       p_position integer, p_expected text, p_error text) returns void
language plpgsql as $$
begin
  perform pg_temp.reset_culto(p_culto);
  perform pg_temp.check_move(p_culto, 'move song ' || p_name,
    public.move_playlist_song(p_culto, (select id from songs where title = p_title), p_from, p_to, p_position),
    p_expected, p_error);
end $$;

select pg_temp.move_song_case(:'culto', name, title, from_s, to_s, pos, expected, error)
from (values
  ('to the top of its section', 'Gama', 's1', 's1', 1, 's1: Gama Alfa Beta | s2: Delta | s3: Alfa', 'ok'),
  ('one down in its section', 'Alfa', 's1', 's1', 2, 's1: Beta Alfa Gama | s2: Delta | s3: Alfa', 'ok'),
  ('to the end of the next section', 'Alfa', 's1', 's2', 4, 's1: Beta Gama | s2: Delta Alfa | s3: Alfa', 'ok'),
  ('before the first song of another section', 'Gama', 's1', 's2', 3, 's1: Alfa Beta | s2: Gama Delta | s3: Alfa', 'ok'),
  ('into a labelled section', 'Beta', 's1', 's3', 5, 's1: Alfa Gama | s2: Delta | s3: Alfa Beta', 'ok'),
  ('past the end, clamped', 'Alfa', 's1', 's1', 99, 's1: Beta Gama Alfa | s2: Delta | s3: Alfa', 'ok'),
  ('before the start, clamped', 'Delta', 's2', 's2', 0, 's2: Delta | s1: Alfa Beta Gama | s3: Alfa', 'ok'),
  ('into a section that already has it', 'Alfa', 's1', 's3', 5, 's1: Alfa Beta Gama | s2: Delta | s3: Alfa', 'already_in_section'),
  ('from a section it is not in', 'Delta', 's1', 's2', 1, 's1: Alfa Beta Gama | s2: Delta | s3: Alfa', 'not_found')
) as c(name, title, from_s, to_s, pos, expected, error);

select pg_temp.reset_culto(:'culto');
select public.move_playlist_song(:'culto', :'alfa', 's1', 's2', 4);
select public.move_playlist_song(:'culto', :'beta', 's1', 's3', 5);
select tests.equal('a song moved into a section takes its ministry and label',
  (select string_agg(s.title || '=' || coalesce(g.name, '-') || '/' || coalesce(ps.section_label, '-'), ' '
                     order by ps.position)
   from playlist_songs ps join songs s on s.id = ps.song_id left join groups g on g.id = ps.group_id
   where ps.playlist_id = :'culto'),
  'Gama=-/- Delta=Louvor/Louvor Alfa=Louvor/Louvor Alfa=-/Solo Beta=-/Solo');

create function pg_temp.move_section_case(p_culto uuid, p_name text, p_section text, p_index integer,
                                          p_merge text, p_expected text, p_error text) returns void
language plpgsql as $$
begin
  perform pg_temp.reset_culto(p_culto);
  perform pg_temp.check_move(p_culto, 'move section ' || p_name,
    public.move_playlist_section(p_culto, p_section, p_index, p_merge), p_expected, p_error);
end $$;

select pg_temp.move_section_case(:'culto', name, section, idx, merge, expected, error)
from (values
  ('to the top', 's3', 1, null, 's3: Alfa | s1: Alfa Beta Gama | s2: Delta', 'ok'),
  ('to the end', 's1', 3, null, 's2: Delta | s3: Alfa | s1: Alfa Beta Gama', 'ok'),
  ('past the end, clamped', 's1', 99, null, 's2: Delta | s3: Alfa | s1: Alfa Beta Gama', 'ok'),
  ('where it stands', 's2', 2, null, 's1: Alfa Beta Gama | s2: Delta | s3: Alfa', 'ok'),
  ('merged, dropped just before the target', 's2', 1, 's1', 's1: Delta Alfa Beta Gama | s3: Alfa', 'ok'),
  ('merged, dropped just after the target', 's2', 2, 's1', 's1: Alfa Beta Gama Delta | s3: Alfa', 'ok'),
  ('merged into a section holding the same song', 's3', 2, 's1', 's1: Alfa Beta Gama | s2: Delta', 'ok'),
  ('merged into a missing section', 's2', 1, 'nope', 's1: Alfa Beta Gama | s2: Delta | s3: Alfa', 'not_found'),
  ('missing section', 'nope', 1, null, 's1: Alfa Beta Gama | s2: Delta | s3: Alfa', 'not_found')
) as c(name, section, idx, merge, expected, error);

select pg_temp.reset_culto(:'culto');
select public.move_playlist_section(:'culto', 's1', 1, 's2');
select tests.equal('merged songs take the target''s ministry and label',
  (select count(*) from playlist_songs
   where playlist_id = :'culto' and section_id = 's2' and group_id = :'louvor' and section_label = 'Louvor'),
  4::bigint);

-- Renaming and deleting sections.
select pg_temp.reset_culto(:'culto');
select tests.equal('rename_playlist_section', public.rename_playlist_section(:'culto', 's3', '  Dueto ') ->> 'ok', 'true');
select tests.equal('renamed label trimmed',
  (select distinct section_label from playlist_songs where playlist_id = :'culto' and section_id = 's3'), 'Dueto');
select tests.equal('rename to blanks refused', public.rename_playlist_section(:'culto', 's3', '   ') ->> 'error',
  'invalid_label');
select tests.equal('rename of a missing section', public.rename_playlist_section(:'culto', 'nope', 'x') ->> 'error',
  'not_found');
select tests.equal('delete_playlist_section', public.delete_playlist_section(:'culto', 's1') ->> 'ok', 'true');
select tests.equal('layout after deleting a section', tests.layout(:'culto'), 's2: Delta | s3: Alfa');
select tests.check('positions dense after deleting a section', tests.is_dense(:'culto'));
select tests.equal('delete of a missing section', public.delete_playlist_section(:'culto', 's1') ->> 'error',
  'not_found');

-- Removing a ministry leaves its sections' entries without it.
select tests.act_as_admin();
delete from groups where id = :'louvor';
select tests.equal('entries stay when their ministry goes',
  (select count(*) from playlist_songs where playlist_id = :'culto' and section_id = 's2' and group_id is null),
  1::bigint);

-- Duplicating copies sections and songs; deleting removes the entries.
select tests.act_as(:'eva');
select pg_temp.reset_culto(:'culto');
select public.duplicate_playlist(:'culto', 'Culto (cópia)', '2027-03-07T12:00:00Z', '2027-03-07T13:00:00Z') as dup \gset
select tests.equal('duplicate_playlist answers ok', (:'dup'::jsonb) ->> 'ok', 'true');
select tests.equal('duplicate has the same sections and songs', tests.layout(((:'dup'::jsonb) ->> 'id')::uuid),
  tests.layout(:'culto'));
select tests.equal('duplicate of a missing service', public.duplicate_playlist(
  gen_random_uuid(), 'x', '2027-03-07T12:00:00Z', '2027-03-07T13:00:00Z') ->> 'error', 'not_found');
select tests.equal('duplicate with a bad time range', public.duplicate_playlist(
  :'culto', 'x', '2027-03-07T12:00:00Z', '2027-03-07T11:00:00Z') ->> 'error', 'invalid_time_range');
select tests.act_as(:'sara');
select tests.equal('duplicate without manage_playlists', public.duplicate_playlist(
  :'culto', 'x', '2027-03-07T12:00:00Z', '2027-03-07T13:00:00Z') ->> 'error', 'forbidden');
select tests.equal('delete without manage_playlists', public.delete_playlist(:'culto') ->> 'error', 'forbidden');
select tests.act_as(:'eva');
select tests.equal('delete_playlist', public.delete_playlist(:'culto') ->> 'ok', 'true');
select tests.equal('entries deleted with the service',
  (select count(*) from playlist_songs where playlist_id = :'culto'), 0::bigint);
select tests.equal('delete of a deleted service', public.delete_playlist(:'culto') ->> 'error', 'not_found');
select tests.act_as_admin();
