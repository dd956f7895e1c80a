-- The reads of one synchronisation pass, with their exact column lists, as a
-- member and as an outsider.
\ir fixture.sql

select tests.act_as(:'eva');
select public.add_song_to_playlist(:'culto', :'alfa', 's1', :'louvor', null);
select tests.act_as_admin();
insert into cloud_storage_accounts (org_id, account_email, account_user_id, app_folder_id)
  values (:'org_a', 'drive@example.com', 'acc', 'folder');

create function pg_temp.pass_counts(p_org uuid) returns text
language plpgsql as $$
declare
  v_since timestamptz := '1970-01-01T00:00:00Z';
  v_counts text[] := '{}';
  v_query text;
  v_n bigint;
begin
  foreach v_query in array array[
    'select id, org_id, youtube_url, title, artist, thumbnail_url, duration_seconds, song_type, cloud_file_id,
            cloud_file_size, cloud_file_hash, source, original_format, backup_status, created_at, updated_at
     from songs where org_id = $1 and updated_at >= $2',
    'select id, org_id, name, color_index, updated_at from groups where org_id = $1 and updated_at >= $2',
    'select id, org_id, name, scheduled_at, scheduled_end, created_at, updated_at
     from playlists where org_id = $1 and updated_at >= $2',
    'select sg.song_id, sg.group_id from song_groups sg join songs s on s.id = sg.song_id where s.org_id = $1',
    'select ps.playlist_id, ps.section_id, ps.song_id, ps.position, ps.group_id, ps.section_label
     from playlist_songs ps join playlists p on p.id = ps.playlist_id where p.org_id = $1',
    'select id, name, owner_id, city, timezone, created_at, updated_at from organizations where id = $1',
    'select user_id, org_id, joined_at from organization_members where org_id = $1',
    'select id, org_id, name, updated_at from roles where org_id = $1 and updated_at >= $2',
    'select rp.role_id, rp.permission from role_permissions rp join roles r on r.id = rp.role_id where r.org_id = $1',
    'select id, user_id, org_id, role_id, group_id from user_role_assignments where org_id = $1',
    'select id, org_id, code, label, created_by, expires_at, is_active from org_invite_codes where org_id = $1',
    'select id from roles where org_id = $1',
    'select org_id, provider, account_email, account_user_id, app_folder_id, connected_by, connected_at,
            last_quota_total, last_quota_used, last_quota_check_at, updated_at
     from cloud_storage_accounts_public where org_id = $1']
  loop
    execute 'select count(*) from (' || v_query || ') q' into v_n using p_org, v_since;
    v_counts := v_counts || v_n::text;
  end loop;
  return array_to_string(v_counts, ' ');
end $$;

grant execute on function pg_temp.pass_counts(uuid) to authenticated;

-- songs groups playlists song_groups entries org members roles grants assignments invites role-ids account
select tests.act_as(:'eva');
select tests.equal('a member''s pass reads the organisation', pg_temp.pass_counts(:'org_a'),
  '4 1 1 1 1 1 5 3 7 3 0 3 1');
select tests.act_as(:'gil');
select tests.equal('a holder of manage_members also reads the invite codes', pg_temp.pass_counts(:'org_a'),
  '4 1 1 1 1 1 5 3 7 3 1 3 1');
select tests.act_as(:'otto');
select tests.equal('an outsider''s pass of A reads nothing', pg_temp.pass_counts(:'org_a'),
  '0 0 0 0 0 0 0 0 0 0 0 0 0');
select tests.equal('the outsider''s own pass', pg_temp.pass_counts(:'org_b'),
  '1 1 1 0 0 1 1 0 0 0 0 0 0');

-- Only rows changed since the mark come back.
select tests.act_as(:'eva');
select public.server_now() as mark \gset
select public.update_song(:'beta', :'org_a', 'https://youtu.be/beta', null, null, 'Beta 2', 'X', 'normal', null);
select tests.equal('changed songs since the mark',
  (select array_agg(title) from songs where org_id = :'org_a' and updated_at >= :'mark'), array['Beta 2']);
select tests.act_as_admin();
