-- Songs: defaults, unique video address, updated_at, delete_song, update_song.
\ir fixture.sql

select tests.act_as(:'eva');
insert into songs (org_id, youtube_url, title, artist)
  values (:'org_a', 'https://youtu.be/novo', 'Novo', '') returning * \gset new_
select tests.check('id generated', :'new_id' <> '');
select tests.equal('added_by defaults to the caller', :'new_added_by'::uuid, :'eva'::uuid);
select tests.equal('source defaults to youtube', :'new_source'::text, 'youtube');
select tests.equal('backup_status of a song added with no storage account connected', :'new_backup_status'::text, 'no_account');
select tests.equal('song_type defaults to normal', :'new_song_type'::text, 'normal');

-- The same address twice in one organisation is a unique violation; another
-- organisation may hold it too.
select tests.raises('second insert of a video address', format(
  $$insert into songs (org_id, youtube_url, title, artist) values (%L, 'https://youtu.be/novo', 'x', 'y')$$,
  :'org_a'), '23505');
select tests.act_as(:'otto');
select tests.equal('same address in another organisation', tests.row_count(format(
  $$insert into songs (org_id, youtube_url, title, artist) values (%L, 'https://youtu.be/novo', 'x', 'y')$$,
  :'org_b')), 1::bigint);
select tests.raises('unknown song type refused', format(
  $$insert into songs (org_id, youtube_url, title, artist, song_type) values (%L, 'u2', 'x', 'y', 'rock')$$,
  :'org_b'), '23514');
select tests.raises('title is required', format(
  $$insert into songs (org_id, youtube_url, title, artist) values (%L, 'u3', null, 'y')$$, :'org_b'), '23502');

-- updated_at: set by the backend, strictly later on every change, also
-- within one transaction.
select tests.act_as_admin();
begin;
select tests.act_as(:'maria');
select updated_at as before from songs where id = :'alfa' \gset
update songs set duration_seconds = 1 where id = :'alfa';
select updated_at as first from songs where id = :'alfa' \gset
update songs set duration_seconds = 2 where id = :'alfa';
select updated_at as second from songs where id = :'alfa' \gset
commit;
select tests.check('updated_at moves on a change', :'first'::timestamptz > :'before'::timestamptz);
select tests.check('updated_at moves again in the same transaction', :'second'::timestamptz > :'first'::timestamptz);
select tests.raises('updated_at cannot be set by clients', format(
  $$update songs set updated_at = '2000-01-01' where id = %L$$, :'alfa'), '42501');
select tests.act_as_admin();
update songs set updated_at = '2000-01-01' where id = :'beta';
select tests.check('updated_at cannot be moved back even by the backend',
  (select updated_at from songs where id = :'beta') > now() - interval '1 minute');

-- delete_song answers by permission and existence.
select tests.act_as(:'maria');
select tests.equal('delete_song without manage_songs',
  public.delete_song(:'alfa'), '{"ok": false, "error": "forbidden"}'::jsonb);
select tests.act_as(:'otto');
select tests.equal('delete_song of another organisation',
  public.delete_song(:'alfa'), '{"ok": false, "error": "not_found"}'::jsonb);
select tests.act_as(:'eva');
select tests.equal('delete_song succeeds', public.delete_song(:'delta') ->> 'ok', 'true');
select tests.equal('deleted song is gone', (select count(*) from songs where id = :'delta'), 0::bigint);
select tests.equal('delete_song twice', public.delete_song(:'delta') ->> 'error', 'not_found');

-- The adder may take back their own song; others' songs need manage_songs.
select tests.act_as_admin();
insert into user_role_assignments (user_id, org_id, role_id) values (:'maria', :'org_a', :'role_editor');
delete from role_permissions where role_id = :'role_editor' and permission = 'manage_songs';
select tests.act_as(:'maria');
insert into songs (org_id, youtube_url, title, artist) values (:'org_a', 'https://youtu.be/m', 'M', 'M')
  returning id as maria_song \gset
select tests.equal('adder deletes own new song',
  tests.row_count(format($$delete from songs where id = %L$$, :'maria_song')), 1::bigint);
insert into songs (org_id, youtube_url, title, artist) values (:'org_a', 'https://youtu.be/m2', 'M2', 'M')
  returning id as maria_song2 \gset
select tests.act_as(:'eva');
select public.add_song_to_playlist(:'culto', :'maria_song2', 's1');
select tests.act_as(:'maria');
select tests.equal('adder cannot delete own song once a service uses it',
  tests.row_count(format($$delete from songs where id = %L$$, :'maria_song2')), 0::bigint);
select tests.act_as(:'eva');
select public.remove_song_from_playlist(:'culto', 's1', :'maria_song2');
select tests.act_as(:'maria');
select tests.equal('adder cannot delete another''s song',
  tests.row_count(format($$delete from songs where id = %L$$, :'beta')), 0::bigint);
select tests.raises('ministry link of another''s song without manage_songs', format(
  $$insert into song_groups (song_id, group_id) values (%L, %L)$$, :'beta', :'louvor'), '42501');
select tests.act_as_admin();
insert into role_permissions (role_id, permission) values (:'role_editor', 'manage_songs');
delete from user_role_assignments where user_id = :'maria';

-- update_song changes the fields and makes the ministries exactly the given ones.
select tests.act_as_admin();
insert into groups (org_id, name) values (:'org_a', 'Jovens') returning id as jovens \gset
select updated_at as alfa_before from songs where id = :'alfa' \gset
select tests.act_as(:'eva');
select tests.equal('update_song succeeds', public.update_song(
  p_song_id => :'alfa', p_org_id => :'org_a', p_youtube_url => 'https://youtu.be/alfa',
  p_thumbnail_url => null, p_duration_seconds => null, p_title => 'Alfa 2', p_artist => '',
  p_song_type => 'vs', p_group_ids => array[:'jovens', :'coral_b', gen_random_uuid()]::uuid[]) ->> 'ok', 'true');
select tests.equal('fields written', (select title || '/' || artist || '/' || song_type from songs where id = :'alfa'),
  'Alfa 2//vs');
select tests.equal('ministries replaced, foreign and unknown ids skipped',
  (select array_agg(group_id) from song_groups where song_id = :'alfa'), array[:'jovens']::uuid[]);
select tests.check('update_song moves updated_at', (select updated_at from songs where id = :'alfa') > :'alfa_before');
select tests.equal('update_song with p_added_by', public.update_song(
  p_song_id => :'alfa', p_org_id => :'org_a', p_youtube_url => 'https://youtu.be/alfa',
  p_thumbnail_url => null, p_duration_seconds => 10, p_title => 'Alfa', p_artist => 'X',
  p_song_type => 'normal', p_group_ids => null, p_added_by => :'eva') ->> 'ok', 'true');
select tests.equal('adder kept although p_added_by is given',
  (select added_by from songs where id = :'alfa'), :'olga'::uuid);
select tests.equal('p_group_ids null removes every ministry',
  (select count(*) from song_groups where song_id = :'alfa'), 0::bigint);

select tests.equal('update_song with another organisation id', public.update_song(
  p_song_id => :'beta', p_org_id => :'org_b', p_youtube_url => 'u', p_thumbnail_url => null,
  p_duration_seconds => null, p_title => 't', p_artist => 'a', p_song_type => 'normal',
  p_group_ids => null) ->> 'error', 'not_found');
select tests.act_as(:'sara');
select tests.equal('update_song without manage_songs', public.update_song(
  p_song_id => :'beta', p_org_id => :'org_a', p_youtube_url => 'u', p_thumbnail_url => null,
  p_duration_seconds => null, p_title => 't', p_artist => 'a', p_song_type => 'normal',
  p_group_ids => null) ->> 'error', 'forbidden');
select tests.equal('refused update changed nothing', (select title from songs where id = :'beta'), 'Beta');

-- Deleting a song removes it from services and closes the gap it leaves.
select tests.act_as(:'eva');
select public.add_song_to_playlist(:'culto', s, 'sec1') from unnest(array[:'alfa', :'beta', :'gama']::uuid[]) s;
select public.add_song_to_playlist(:'culto', :'beta', 'sec2');
select public.delete_song(:'beta');
select tests.equal('song removed from every section', tests.layout(:'culto'), 'sec1: Alfa Gama');
select tests.check('positions dense after a song deletion', tests.is_dense(:'culto'));
select tests.act_as_admin();
