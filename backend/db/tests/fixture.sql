-- Two organisations and their people, made as the superuser.
--   Igreja A: owner olga; members maria (no role), eva (role Editor with
--             add_songs, manage_songs, manage_groups, manage_playlists),
--             sara (role Setlist with add_songs_to_playlist),
--             gil (role Admin with manage_members, manage_roles)
--   Igreja B: owner otto
-- Songs of A: Alfa, Beta, Gama, Delta; ministry Louvor of A; service Culto of A.
\set QUIET on
select tests.new_user('olga@example.com', 'Olga') as olga \gset
select tests.new_user('maria@example.com', 'Maria') as maria \gset
select tests.new_user('eva@example.com', 'Eva') as eva \gset
select tests.new_user('sara@example.com', 'Sara') as sara \gset
select tests.new_user('gil@example.com', 'Gil') as gil \gset
select tests.new_user('otto@example.com', 'Otto') as otto \gset

insert into organizations (name, owner_id) values ('Igreja A', :'olga') returning id as org_a \gset
insert into organizations (name, owner_id) values ('Igreja B', :'otto') returning id as org_b \gset
insert into organization_members (user_id, org_id) values
  (:'olga', :'org_a'), (:'maria', :'org_a'), (:'eva', :'org_a'), (:'sara', :'org_a'),
  (:'gil', :'org_a'), (:'otto', :'org_b');

insert into roles (org_id, name) values (:'org_a', 'Editor') returning id as role_editor \gset
insert into roles (org_id, name) values (:'org_a', 'Setlist') returning id as role_setlist \gset
insert into roles (org_id, name) values (:'org_a', 'Admin') returning id as role_admin \gset
insert into role_permissions (role_id, permission) values
  (:'role_editor', 'add_songs'), (:'role_editor', 'manage_songs'),
  (:'role_editor', 'manage_groups'), (:'role_editor', 'manage_playlists'),
  (:'role_setlist', 'add_songs_to_playlist'),
  (:'role_admin', 'manage_members'), (:'role_admin', 'manage_roles');
insert into user_role_assignments (user_id, org_id, role_id) values
  (:'eva', :'org_a', :'role_editor'), (:'sara', :'org_a', :'role_setlist'),
  (:'gil', :'org_a', :'role_admin');

insert into groups (org_id, name, color_index) values (:'org_a', 'Louvor', 1) returning id as louvor \gset
insert into groups (org_id, name) values (:'org_b', 'Coral B') returning id as coral_b \gset

insert into songs (org_id, youtube_url, title, artist, added_by)
  values (:'org_a', 'https://youtu.be/alfa', 'Alfa', 'X', :'olga') returning id as alfa \gset
insert into songs (org_id, youtube_url, title, artist, added_by)
  values (:'org_a', 'https://youtu.be/beta', 'Beta', 'X', :'olga') returning id as beta \gset
insert into songs (org_id, youtube_url, title, artist, added_by)
  values (:'org_a', 'https://youtu.be/gama', 'Gama', 'X', :'olga') returning id as gama \gset
insert into songs (org_id, youtube_url, title, artist, added_by)
  values (:'org_a', 'https://youtu.be/delta', 'Delta', 'X', :'olga') returning id as delta \gset
insert into songs (org_id, youtube_url, title, artist, added_by)
  values (:'org_b', 'https://youtu.be/bsong', 'Song B', 'Y', :'otto') returning id as song_b \gset
insert into song_groups (song_id, group_id) values (:'alfa', :'louvor');

insert into playlists (org_id, name, scheduled_at, scheduled_end)
  values (:'org_a', 'Culto', '2027-01-03T12:00:00Z', '2027-01-03T14:00:00Z') returning id as culto \gset
insert into playlists (org_id, name) values (:'org_b', 'Culto B') returning id as culto_b \gset

insert into org_invite_codes (org_id, code, created_by) values (:'org_a', 'ABCDEFGH', :'olga')
  returning id as invite_a \gset
\set QUIET off
