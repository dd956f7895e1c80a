-- Row-level security: who reads and who writes.
\ir fixture.sql

-- A member of another organisation sees nothing of Igreja A.
select tests.act_as(:'otto');
select tests.equal('outsider: ' || t || ' of A hidden', n, 0::bigint)
from (values
  ('organizations', (select count(*) from organizations where id = :'org_a')),
  ('songs', (select count(*) from songs where org_id = :'org_a')),
  ('groups', (select count(*) from groups where org_id = :'org_a')),
  ('song_groups', (select count(*) from song_groups where song_id = :'alfa')),
  ('playlists', (select count(*) from playlists where org_id = :'org_a')),
  ('roles', (select count(*) from roles where org_id = :'org_a')),
  ('role_permissions', (select count(*) from role_permissions where role_id = :'role_editor')),
  ('user_role_assignments', (select count(*) from user_role_assignments where org_id = :'org_a')),
  ('organization_members', (select count(*) from organization_members where org_id = :'org_a')),
  ('org_invite_codes', (select count(*) from org_invite_codes where org_id = :'org_a')),
  ('profiles', (select count(*) from user_profiles where user_id = :'maria'))
) as t(t, n);
select tests.equal('outsider sees own organisation only', (select count(*) from organizations), 1::bigint);

-- Writes into an organisation one is not a member of are refused with 42501.
select tests.raises('outsider song insert', format(
  $$insert into songs (org_id, youtube_url, title, artist) values (%L, 'u', 't', 'a')$$, :'org_a'), '42501');
select tests.raises('outsider ministry insert', format(
  $$insert into groups (org_id, name) values (%L, 'g')$$, :'org_a'), '42501');
select tests.raises('outsider joins by itself', format(
  $$insert into organization_members (user_id, org_id) values (%L, %L)$$, :'otto', :'org_a'), '42501');
select tests.equal('outsider update of A''s name changes nothing',
  tests.row_count(format($$update organizations set name = 'x' where id = %L$$, :'org_a')), 0::bigint);

-- A member without roles reads everything of A except the invite codes.
select tests.act_as(:'maria');
select tests.equal('member reads songs', (select count(*) from songs), 4::bigint);
select tests.equal('member reads services', (select count(*) from playlists), 1::bigint);
select tests.equal('member reads co-member profile',
  (select full_name from user_profiles where user_id = :'eva'), 'Eva');
select tests.equal('member cannot read invite codes', (select count(*) from org_invite_codes), 0::bigint);

select tests.raises('member without add_songs cannot insert', format(
  $$insert into songs (org_id, youtube_url, title, artist) values (%L, 'u', 't', 'a')$$, :'org_a'), '42501');
select tests.raises('member cannot change a title directly', format(
  $$update songs set title = 'x' where id = %L$$, :'alfa'), '42501');
select tests.equal('member writes the backup columns', tests.row_count(format(
  $$update songs set backup_status = 'uploaded', cloud_file_id = 'f1', cloud_file_size = 10,
    cloud_file_hash = 'h', duration_seconds = 200, original_format = 'm4a' where id = %L$$, :'alfa')), 1::bigint);
select tests.raises('member ministry insert', format(
  $$insert into groups (org_id, name) values (%L, 'g')$$, :'org_a'), '42501');
select tests.equal('member ministry rename filtered to no row',
  tests.row_count(format($$update groups set name = 'x' where id = %L$$, :'louvor')), 0::bigint);
select tests.equal('member ministry delete filtered to no row',
  tests.row_count(format($$delete from groups where id = %L$$, :'louvor')), 0::bigint);
select tests.equal('member organisation update filtered to no row',
  tests.row_count(format($$update organizations set city = 'x' where id = %L$$, :'org_a')), 0::bigint);
select tests.raises('member role insert', format(
  $$insert into roles (org_id, name) values (%L, 'R')$$, :'org_a'), '42501');
select tests.raises('member grants a permission', format(
  $$insert into role_permissions (role_id, permission) values (%L, 'manage_members')$$, :'role_setlist'), '42501');
select tests.raises('service entries only through procedures', format(
  $$insert into playlist_songs (playlist_id, section_id, song_id, position) values (%L, 's', %L, 1)$$,
  :'culto', :'alfa'), '42501');
select tests.raises('services only through procedures', format(
  $$insert into playlists (org_id, name) values (%L, 'p')$$, :'org_a'), '42501');
select tests.raises('no direct organisation delete', format(
  $$delete from organizations where id = %L$$, :'org_a'), '42501');

-- Adding songs: the adder is the caller.
select tests.act_as(:'eva');
select tests.raises('added_by must be the caller', format(
  $$insert into songs (org_id, youtube_url, title, artist, added_by) values (%L, 'u', 't', 'a', %L)$$,
  :'org_a', :'olga'), '42501');
select tests.equal('holder of add_songs inserts', tests.row_count(format(
  $$insert into songs (org_id, youtube_url, title, artist) values (%L, 'https://youtu.be/new', 't', 'a')$$,
  :'org_a')), 1::bigint);
select tests.equal('holder of manage_groups renames a ministry',
  tests.row_count(format($$update groups set name = 'Louvor 2', color_index = 3 where id = %L$$, :'louvor')), 1::bigint);
select tests.raises('ministry of another organisation cannot be linked', format(
  $$insert into song_groups (song_id, group_id) values (%L, %L)$$, :'beta', :'coral_b'), '42501');
select tests.raises('organisation and ministry ids cannot be rewritten', format(
  $$update groups set org_id = %L where id = %L$$, :'org_b', :'louvor'), '42501');

-- Organisation information: holders of manage_members; ownership never directly.
select tests.act_as(:'gil');
select tests.equal('manage_members holder updates information', tests.row_count(format(
  $$update organizations set name = 'Igreja A2', city = null, timezone = 'America/Recife' where id = %L$$,
  :'org_a')), 1::bigint);
select tests.raises('owner_id cannot be updated directly', format(
  $$update organizations set owner_id = %L where id = %L$$, :'gil', :'org_a'), '42501');
select tests.equal('manage_members holder reads invite codes', (select count(*) from org_invite_codes), 1::bigint);

-- Roles: "Dono" is reserved and the owner role is not editable; keys are validated.
select tests.equal('manage_roles holder creates a role', tests.row_count(format(
  $$insert into roles (org_id, name) values (%L, 'dono')$$, :'org_a')), 1::bigint);
select tests.raises('"Dono" is reserved on insert', format(
  $$insert into roles (org_id, name) values (%L, 'Dono')$$, :'org_a'), '42501');
select tests.raises('"Dono" with blanks around is reserved too', format(
  $$insert into roles (org_id, name) values (%L, ' Dono ')$$, :'org_a'), '42501');
select tests.raises('"Dono" is reserved on rename', format(
  $$update roles set name = 'Dono' where id = %L$$, :'role_setlist'), '42501');
select tests.raises('unknown permission key', format(
  $$insert into role_permissions (role_id, permission) values (%L, 'delete_everything')$$, :'role_setlist'), '23514');
select tests.raises('duplicate grant answers 23505', format(
  $$insert into role_permissions (role_id, permission) values (%L, 'add_songs_to_playlist')$$, :'role_setlist'), '23505');
select tests.equal('grant removed', tests.row_count(format(
  $$delete from role_permissions where role_id = %L and permission = 'add_songs_to_playlist'$$, :'role_setlist')), 1::bigint);
select (public.ensure_owner_role(:'org_a') ->> 'id') as role_dono \gset
select tests.raises('owner role cannot be renamed', format(
  $$update roles set name = 'Chefe' where id = %L$$, :'role_dono'), '42501');
select tests.raises('owner role cannot be deleted', format(
  $$delete from roles where id = %L$$, :'role_dono'), '42501');
select tests.raises('owner role gets no permissions', format(
  $$insert into role_permissions (role_id, permission) values (%L, 'manage_songs')$$, :'role_dono'), '42501');

-- Creating an organisation: the owner is the caller, then their membership.
select tests.act_as(:'maria');
select tests.raises('organisation for someone else', format(
  $$insert into organizations (name, owner_id) values ('X', %L)$$, :'otto'), '42501');
insert into organizations (name, owner_id) values ('Nova', :'maria') returning id as org_new, timezone as tz \gset
select tests.equal('new organisation gets the default time zone', :'tz'::text, 'America/Sao_Paulo');
select tests.equal('owner adds their membership', tests.row_count(format(
  $$insert into organization_members (user_id, org_id) values (%L, %L)$$, :'maria', :'org_new')), 1::bigint);
select tests.raises('owner cannot add others as members', format(
  $$insert into organization_members (user_id, org_id) values (%L, %L)$$, :'otto', :'org_new'), '42501');
select tests.check('joined_at defaults to now',
  (select joined_at from organization_members where org_id = :'org_new') is not null);

-- Analytics: insert only, as oneself, into one's own organisations.
select tests.equal('own event accepted', tests.row_count(format(
  $$insert into analytics_events (org_id, user_id, event_type, occurred_at) values (%L, %L, 'app_opened', now())$$,
  :'org_a', :'maria')), 1::bigint);
select tests.equal('event without organisation accepted', tests.row_count(format(
  $$insert into analytics_events (org_id, user_id, event_type, occurred_at) values (null, %L, 'app_opened', now())$$,
  :'maria')), 1::bigint);
select tests.raises('event of another user refused', format(
  $$insert into analytics_events (user_id, event_type, occurred_at) values (%L, 'app_opened', now())$$,
  :'otto'), '42501');
select tests.raises('event into a foreign organisation refused', format(
  $$insert into analytics_events (org_id, user_id, event_type, occurred_at) values (%L, %L, 'x', now())$$,
  :'org_b', :'maria'), '42501');
select tests.raises('events cannot be read back', 'select * from analytics_events', '42501');

-- The cloud account: members read the public view, nobody reads the tokens.
select tests.act_as_admin();
insert into cloud_storage_accounts (org_id, account_email, account_user_id, app_folder_id, connected_by)
  values (:'org_a', 'drive@example.com', 'acc-1', 'folder-1', :'olga');
insert into private.cloud_storage_tokens (org_id, access_token, refresh_token)
  values (:'org_a', 'access-secret', 'refresh-secret');
select tests.act_as(:'maria');
select tests.equal('member reads the account through the view',
  (select account_email || ' ' || provider from cloud_storage_accounts_public where org_id = :'org_a'),
  'drive@example.com google_drive');
select tests.check('view has no token columns', not exists (
  select 1 from information_schema.columns
  where table_name = 'cloud_storage_accounts_public' and column_name ilike '%token%'));
select tests.check('view row holds no secret', not exists (
  select 1 from cloud_storage_accounts_public v where to_jsonb(v)::text like '%secret%'));
select tests.raises('tokens unreadable by members', 'select * from private.cloud_storage_tokens', '42501');
select tests.raises('account not writable by members', format(
  $$update cloud_storage_accounts set account_email = 'x' where org_id = %L$$, :'org_a'), '42501');
select tests.act_as(:'otto');
select tests.equal('outsider sees no account', (select count(*) from cloud_storage_accounts_public), 0::bigint);
select tests.act_as_admin();
set role service_role;
select tests.equal('service role reads the tokens',
  (select refresh_token from private.cloud_storage_tokens where org_id = :'org_a'), 'refresh-secret');
reset role;

-- Anonymous callers read nothing and run no procedure except server_now.
select tests.act_as_admin();
set role anon;
select tests.raises('anon reads no songs', 'select * from songs', '42501');
select tests.raises('anon calls no procedure',
  format('select public.delete_song(%L)', :'alfa'), '42501');
select tests.check('anon reads the server time', public.server_now() is not null);
reset role;

-- Extension functions (hashing, random bytes) are no part of the API: none
-- lives in the exposed schema, and no request role can reach their schema.
select tests.equal('no extension function in the exposed schema', (
  select count(*) from pg_depend d join pg_proc p on p.oid = d.objid
  where d.classid = 'pg_proc'::regclass and d.deptype = 'e' and p.pronamespace = 'public'::regnamespace), 0::bigint);
select tests.equal('anon executes no function of the exposed schema but server_now', (
  select array_agg(p.proname::text order by p.proname) from pg_proc p
  where p.pronamespace = 'public'::regnamespace and has_function_privilege('anon', p.oid, 'execute')),
  array['server_now']);
select tests.check('no request role uses the extensions schema',
  not has_schema_privilege('anon', 'extensions', 'usage')
  and not has_schema_privilege('authenticated', 'extensions', 'usage'));
set role anon;
select tests.raises('anon cannot hash', $$select extensions.crypt('x', extensions.gen_salt('bf', 4))$$, '42501');
reset role;

-- Texts clients write have limits that fit their use; a longer one is refused
-- with SQLSTATE 22001 and a message naming the column.
select tests.act_as(:'eva');
select tests.raises('text limit: ' || name, statement, '22001')
from (values
  ('song title', format($$insert into songs (org_id, youtube_url, title, artist) values (%L, 'https://youtu.be/t1', repeat('t', 301), 'a')$$, :'org_a')),
  ('song artist', format($$insert into songs (org_id, youtube_url, title, artist) values (%L, 'https://youtu.be/t2', 't', repeat('a', 301))$$, :'org_a')),
  ('song address', format($$insert into songs (org_id, youtube_url, title, artist) values (%L, 'https://youtu.be/' || repeat('v', 2040), 't', 'a')$$, :'org_a')),
  ('ministry name', format($$insert into groups (org_id, name) values (%L, repeat('g', 201))$$, :'org_a')),
  ('service name through its procedure', format($$select public.create_playlist(%L, repeat('p', 201), null, null)$$, :'org_a')),
  ('section label through its procedure', format($$select public.add_song_to_playlist(%L, %L, 's-long', null, repeat('l', 201))$$, :'culto', :'beta')),
  ('analytics metadata', format($$insert into analytics_events (org_id, user_id, event_type, metadata, occurred_at) values (%L, %L, 'x', jsonb_build_object('k', repeat('m', 40000)), now())$$, :'org_a', :'eva'))
) as c(name, statement);
select tests.equal('texts at their limits are taken', tests.row_count(format(
  $$insert into songs (org_id, youtube_url, title, artist) values (%L, 'https://youtu.be/limit', repeat('ã', 300), repeat('a', 300))$$,
  :'org_a')), 1::bigint);
do $$
begin
  insert into public.groups (org_id, name) values ((select id from public.organizations limit 1), repeat('g', 250));
  perform tests.check('the refusal names the column and its limit', false, 'no error raised');
exception when string_data_right_truncation then
  perform tests.equal('the refusal names the column and its limit', sqlerrm, 'name is longer than 200 characters');
end
$$;
select tests.act_as(:'gil');
select tests.raises('text limit: organisation name', format(
  $$update organizations set name = repeat('n', 201) where id = %L$$, :'org_a'), '22001');
select tests.raises('text limit: role name', format(
  $$insert into roles (org_id, name) values (%L, repeat('r', 201))$$, :'org_a'), '22001');
select tests.act_as_admin();
