#!/usr/bin/env bash
# Loads one large organisation (5,000 songs, 300 services of 30 songs, 20
# ministries) and prints how long a member's synchronisation reads and the
# service procedures take. Figures only; nothing is asserted.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/cluster.sh"
start_cluster
new_database bench

"${psql_cmd[@]}" -d bench -v ON_ERROR_STOP=1 <<'SQL'
\set QUIET on
select tests.new_user('owner@example.com', 'Owner') as owner \gset
select tests.new_user('member@example.com', 'Member') as member \gset
insert into organizations (name, owner_id) values ('Big', :'owner') returning id as org \gset
insert into organizations (name, owner_id) select 'Other ' || i, :'owner' from generate_series(1, 10) i;
insert into organization_members (user_id, org_id) values (:'owner', :'org'), (:'member', :'org');
insert into groups (org_id, name) select :'org', 'G' || i from generate_series(1, 20) i;
insert into songs (org_id, youtube_url, title, artist, added_by)
  select o.id, 'https://youtu.be/' || o.id || '/' || i, 'Song ' || i, 'Artist', :'owner'
  from organizations o, generate_series(1, 5000) i;
insert into song_groups (song_id, group_id)
  select s.id, g.id from songs s join groups g on g.org_id = s.org_id
  where s.org_id = :'org' and (hashtext(s.id::text || g.id::text) % 10) = 0;
insert into playlists (org_id, name) select :'org', 'Culto ' || i from generate_series(1, 300) i;
insert into playlist_songs (playlist_id, section_id, song_id, position)
  select p.id, 's' || (n / 10), s.id, n
  from (select id, row_number() over () as k from playlists where org_id = :'org') p
  cross join generate_series(1, 30) n
  join (select id, row_number() over (order by id) - 1 as k from songs where org_id = :'org') s
    on s.k = (p.k * 7 + n) % 5000;
insert into roles (org_id, name) select :'org', 'R' || i from generate_series(1, 10) i;
analyze;

select tests.act_as(:'member');
\set QUIET off
\echo 'synchronisation reads as a member (each query run 20 times):'
do $$
declare
  v_org uuid := (select id from organizations where name = 'Big');
  v_queries text[] := array[
    'select * from songs where org_id = $1 and updated_at >= ''1970-01-01''',
    'select * from groups where org_id = $1 and updated_at >= ''1970-01-01''',
    'select * from playlists where org_id = $1 and updated_at >= ''1970-01-01''',
    'select sg.song_id, sg.group_id from song_groups sg join songs s on s.id = sg.song_id where s.org_id = $1',
    'select ps.* from playlist_songs ps join playlists p on p.id = ps.playlist_id where p.org_id = $1',
    'select * from organizations where id = $1',
    'select * from organization_members where org_id = $1',
    'select rp.* from role_permissions rp join roles r on r.id = rp.role_id where r.org_id = $1',
    'select * from user_role_assignments where org_id = $1',
    'select * from cloud_storage_accounts_public where org_id = $1'];
  v_query text;
  v_rows bigint;
  v_start timestamptz;
begin
  foreach v_query in array v_queries loop
    v_start := clock_timestamp();
    for i in 1 .. 20 loop
      execute 'select count(*) from (' || v_query || ') q' into v_rows using v_org;
    end loop;
    raise notice '% ms  % rows  %', to_char(extract(epoch from clock_timestamp() - v_start) * 1000 / 20, '9990.00'),
      lpad(v_rows::text, 6), left(v_query, 70);
  end loop;
end $$;

select tests.act_as(:'owner');
\echo 'service procedures as the owner (200 calls each, on a service of 30 songs):'
do $$
declare
  v_playlist uuid := (select id from playlists where name = 'Culto 1');
  v_song uuid;
  v_start timestamptz;
begin
  v_start := clock_timestamp();
  for i in 1 .. 200 loop
    select song_id into v_song from playlist_songs where playlist_id = v_playlist order by position limit 1;
    perform public.move_playlist_song(v_playlist, v_song,
      (select section_id from playlist_songs where playlist_id = v_playlist and song_id = v_song limit 1),
      's2', 25);
  end loop;
  raise notice '% ms  move_playlist_song', to_char(extract(epoch from clock_timestamp() - v_start) * 1000 / 200, '9990.00');
  v_start := clock_timestamp();
  for i in 1 .. 200 loop
    perform public.move_playlist_section(v_playlist, 's1', 1 + i % 3, null);
  end loop;
  raise notice '% ms  move_playlist_section', to_char(extract(epoch from clock_timestamp() - v_start) * 1000 / 200, '9990.00');
  v_start := clock_timestamp();
  for i in 1 .. 200 loop
    perform public.add_song_to_playlist(v_playlist, s.id, 'new' || i, null, null)
    from songs s where s.title = 'Song ' || i limit 1;
  end loop;
  raise notice '% ms  add_song_to_playlist', to_char(extract(epoch from clock_timestamp() - v_start) * 1000 / 200, '9990.00');
end $$;
SQL
