-- Organisation management: invites, roles, members, ownership, deletion.
\ir fixture.sql

-- Sign-up leaves a profile with the name from the user metadata.
select tests.equal('profile made at sign-up',
  (select full_name || ' ' || email from user_profiles where user_id = :'maria'), 'Maria maria@example.com');
select tests.new_user('semnome@example.com') as nameless \gset
select tests.equal('sign-up without a name', (select full_name from user_profiles where user_id = :'nameless'), null::text);

-- An outsider learns nothing: every procedure that names an organisation
-- answers "not_found", as for an id that does not exist.
select tests.act_as(:'otto');
select tests.equal('outsider: ' || name, answer ->> 'error', 'not_found')
from (values
  ('create_invite_code', public.create_invite_code(:'org_a', 'x', null)),
  ('create_playlist', public.create_playlist(:'org_a', 'X', null, null)),
  ('ensure_owner_role', public.ensure_owner_role(:'org_a')),
  ('assign_user_role', public.assign_user_role(:'maria', :'org_a', :'role_editor', null)),
  ('remove_user_from_org', public.remove_user_from_org(:'maria', :'org_a')),
  ('transfer_ownership', public.transfer_ownership(:'org_a', :'otto')),
  ('delete_organization', public.delete_organization(:'org_a'))
) as c(name, answer);
select tests.equal('an unknown organisation answers the same', public.delete_organization(gen_random_uuid()) ->> 'error', 'not_found');

-- Invite codes: made by the backend from the random source, upper case, 8 characters.
select tests.act_as(:'maria');
select tests.equal('create_invite_code without manage_members',
  public.create_invite_code(:'org_a', 'x', null), '{"ok": false, "error": "forbidden"}'::jsonb);
select tests.act_as(:'gil');
select public.create_invite_code(:'org_a', '  Pro louvor ', now() + interval '7 days') as created \gset
select tests.equal('create_invite_code answers ok', (:'created'::jsonb) ->> 'ok', 'true');
select tests.check('code is 8 unambiguous upper-case characters',
  ((:'created'::jsonb) ->> 'code') ~ '^[A-HJ-NP-Z2-9]{8}$');
select tests.equal('stored with trimmed label and the caller as creator',
  (select label || ' ' || (created_by = :'gil')::text || ' ' || is_active::text
   from org_invite_codes where id = ((:'created'::jsonb) ->> 'id')::uuid), 'Pro louvor true true');
select public.create_invite_code(:'org_a', '   ', null) as no_label \gset
select tests.equal('label of blanks stored as null', (select label from org_invite_codes
  where id = ((:'no_label'::jsonb) ->> 'id')::uuid), null::text);
select tests.check('codes differ', (select count(distinct code) from
  (select (public.create_invite_code(:'org_a', null, null)) ->> 'code' as code from generate_series(1, 50)) c) = 50);

select tests.act_as_admin();
insert into org_invite_codes (org_id, code, created_by, expires_at) values (:'org_a', 'OLDCODE1', :'olga', now() - interval '1 hour');
insert into org_invite_codes (org_id, code, created_by, is_active) values (:'org_a', 'REVOKED1', :'olga', false);
insert into org_invite_codes (org_id, code, created_by, expires_at, is_active) values (:'org_a', 'BOTHBAD1', :'olga', now() - interval '1 hour', false);
select tests.new_user('nova@example.com', 'Nova') as nova \gset
select tests.act_as(:'nova');
select tests.equal('redeem: ' || input, coalesce(public.redeem_invite_code(input) ->> 'error', 'ok'), expected)
from (values ('', 'invalid_code'), ('NOPE1234', 'invalid_code'), ('REVOKED1', 'invalid_code'),
             ('BOTHBAD1', 'invalid_code'), ('OLDCODE1', 'expired_code')) as c(input, expected);
select tests.equal('no membership after refused codes', (select count(*) from organizations), 0::bigint);
select tests.equal('redeem typed in lower case with blanks',
  public.redeem_invite_code('  abcdefgh '), jsonb_build_object('ok', true, 'org_id', :'org_a'::uuid));
select tests.equal('redeemer is now a member and reads the organisation',
  (select name from organizations where id = :'org_a'), 'Igreja A');
select tests.equal('redeem again is harmless', public.redeem_invite_code('ABCDEFGH') ->> 'ok', 'true');

select tests.act_as(:'maria');
select tests.equal('revoke without manage_members', public.revoke_invite_code(:'invite_a') ->> 'error', 'forbidden');
select tests.act_as(:'otto');
select tests.equal('revoke by an outsider', public.revoke_invite_code(:'invite_a') ->> 'error', 'not_found');
select tests.act_as(:'gil');
select tests.equal('revoke_invite_code', public.revoke_invite_code(:'invite_a') ->> 'ok', 'true');
select tests.act_as(:'otto');
select tests.equal('revoked code no longer redeems', public.redeem_invite_code('ABCDEFGH') ->> 'error', 'invalid_code');

-- The owner role.
select tests.act_as(:'otto');
select tests.equal('ensure_owner_role by an outsider', public.ensure_owner_role(:'org_a') ->> 'error', 'not_found');
select tests.act_as(:'maria');
select (public.ensure_owner_role(:'org_a') ->> 'id') as dono \gset
select tests.equal('ensure_owner_role makes "Dono" once',
  (select count(*) from roles where org_id = :'org_a' and name = 'Dono'), 1::bigint);
select tests.equal('ensure_owner_role is idempotent', public.ensure_owner_role(:'org_a') ->> 'id', :'dono'::text);

-- assign_user_role: organisation-wide role and ministry assignments.
select tests.act_as(:'maria');
select tests.equal('assign without manage_members',
  public.assign_user_role(:'maria', :'org_a', :'role_editor', null) ->> 'error', 'forbidden');
select tests.check('no self-promotion', not private.has_permission(:'org_a', 'manage_songs'));
select tests.act_as(:'gil');
select tests.equal('assign an organisation-wide role',
  public.assign_user_role(:'maria', :'org_a', :'role_editor', null) ->> 'ok', 'true');
select tests.equal('assign replaces the previous role',
  public.assign_user_role(:'maria', :'org_a', :'role_setlist', null) ->> 'ok', 'true');
select tests.equal('one organisation-wide role',
  (select array_agg(role_id) from user_role_assignments where user_id = :'maria' and group_id is null),
  array[:'role_setlist']::uuid[]);
select tests.act_as(:'maria');
select tests.check('the role''s keys apply', private.has_permission(:'org_a', 'add_songs_to_playlist')
  and not private.has_permission(:'org_a', 'manage_songs'));
select tests.act_as(:'gil');
select tests.equal('assign a ministry',
  public.assign_user_role(:'maria', :'org_a', :'dono', :'louvor') ->> 'ok', 'true');
select tests.equal('clear the organisation-wide role',
  public.assign_user_role(:'maria', :'org_a', null, null) ->> 'ok', 'true');
select tests.equal('clearing the organisation-wide role keeps the ministry',
  (select array_agg(group_id) from user_role_assignments where user_id = :'maria'), array[:'louvor']::uuid[]);
select tests.act_as(:'maria');
select tests.check('a ministry role grants nothing', not private.has_permission(:'org_a', 'add_songs_to_playlist'));
select tests.act_as(:'gil');
select tests.equal('remove the ministry',
  public.assign_user_role(:'maria', :'org_a', null, :'louvor') ->> 'ok', 'true');
select tests.equal('no assignment left', (select count(*) from user_role_assignments where user_id = :'maria'), 0::bigint);
select tests.equal('assign: ' || name, coalesce(answer ->> 'error', 'ok'), expected)
from (values
  ('owner role handed out organisation-wide', public.assign_user_role(:'maria', :'org_a', :'dono', null), 'forbidden'),
  ('non-member', public.assign_user_role(:'otto', :'org_a', :'role_editor', null), 'not_found'),
  ('role of another organisation', public.assign_user_role(:'maria', :'org_a', gen_random_uuid(), null), 'not_found'),
  ('ministry of another organisation', public.assign_user_role(:'maria', :'org_a', :'dono', :'coral_b'), 'not_found')
) as c(name, answer, expected);
-- Nobody but the owner gives themself a role: a holder of manage_members
-- would otherwise take any key (manage_roles, manage_integrations, ...).
select tests.equal('self-assignment: ' || name, coalesce(answer ->> 'error', 'ok'), expected)
from (values
  ('manage_members holder takes an organisation-wide role',
   public.assign_user_role(:'gil', :'org_a', :'role_editor', null), 'forbidden'),
  ('manage_members holder takes a ministry', public.assign_user_role(:'gil', :'org_a', :'role_editor', :'louvor'), 'forbidden')
) as c(name, answer, expected);
select tests.equal('the refused self-assignment changed nothing',
  (select array_agg(role_id) from user_role_assignments where user_id = :'gil'), array[:'role_admin']::uuid[]);
select tests.equal('a holder may still drop their own ministry role',
  public.assign_user_role(:'gil', :'org_a', null, :'louvor') ->> 'ok', 'true');
select tests.act_as(:'olga');
select tests.equal('the owner assigns themself a ministry',
  public.assign_user_role(:'olga', :'org_a', :'role_editor', :'louvor') ->> 'ok', 'true');
select tests.act_as_admin();
delete from user_role_assignments where user_id = :'olga';
select tests.act_as(:'gil');
select tests.raises('an empty role id fails the call',
  format($$select public.assign_user_role(%L, %L, '', %L)$$, :'maria', :'org_a', :'louvor'), '22P02');

-- A deleted role: members keep their ministries, lose the organisation-wide role.
select tests.act_as(:'gil');
insert into roles (org_id, name) values (:'org_a', 'Temporário') returning id as temp_role \gset
select public.assign_user_role(:'maria', :'org_a', :'temp_role', :'louvor');
select public.assign_user_role(:'sara', :'org_a', :'temp_role', null);
delete from roles where id = :'temp_role';
select tests.equal('ministry assignment moved to the owner role',
  (select role_id from user_role_assignments where user_id = :'maria' and group_id = :'louvor'), :'dono'::uuid);
select tests.equal('organisation-wide assignment removed with its role',
  (select count(*) from user_role_assignments where user_id = :'sara'), 0::bigint);

-- Removing and leaving.
select tests.act_as(:'maria');
select tests.equal('member removes another member', public.remove_user_from_org(:'eva', :'org_a') ->> 'error', 'forbidden');
select tests.equal('member removes the owner', public.remove_user_from_org(:'olga', :'org_a') ->> 'error', 'cannot_remove_owner');
select tests.act_as(:'olga');
select tests.equal('owner leaves', public.remove_user_from_org(:'olga', :'org_a') ->> 'error', 'cannot_remove_owner');
select tests.act_as(:'otto');
select tests.equal('outsider removes a member', public.remove_user_from_org(:'maria', :'org_a') ->> 'error', 'not_found');
select tests.act_as(:'gil');
select tests.equal('manage_members holder removes a member', public.remove_user_from_org(:'maria', :'org_a') ->> 'ok', 'true');
select tests.equal('removed member''s assignments are gone',
  (select count(*) from user_role_assignments where user_id = :'maria'), 0::bigint);
select tests.equal('remove of a non-member', public.remove_user_from_org(:'maria', :'org_a') ->> 'error', 'not_found');
select tests.act_as(:'maria');
select tests.equal('removed member reads nothing of the organisation',
  (select count(*) from songs where org_id = :'org_a') + (select count(*) from organizations where id = :'org_a'), 0::bigint);
select tests.act_as(:'sara');
select tests.equal('member leaves', public.remove_user_from_org(:'sara', :'org_a') ->> 'ok', 'true');

-- Ownership transfer.
select tests.act_as(:'gil');
select tests.equal('transfer by a non-owner', public.transfer_ownership(:'org_a', :'gil') ->> 'error', 'forbidden');
select tests.act_as_admin();
insert into user_role_assignments (user_id, org_id, role_id) values (:'olga', :'org_a', :'role_admin');
select tests.act_as(:'olga');
select tests.equal('transfer to a non-member', public.transfer_ownership(:'org_a', :'otto') ->> 'error', 'not_found');
select tests.equal('transfer_ownership', public.transfer_ownership(:'org_a', :'eva'),
  jsonb_build_object('ok', true, 'org_id', :'org_a'::uuid));
select tests.equal('new owner', (select owner_id from organizations where id = :'org_a'), :'eva'::uuid);
select tests.equal('former owner stays a member without an organisation-wide role',
  (select count(*) from organization_members where user_id = :'olga' and org_id = :'org_a')::text || '/'
  || (select count(*) from user_role_assignments where user_id = :'olga' and group_id is null)::text, '1/0');
select tests.check('former owner lost the owner''s rights', not private.has_permission(:'org_a', 'manage_members'));
select tests.equal('former owner cannot delete', public.delete_organization(:'org_a') ->> 'error', 'forbidden');

-- Deleting the organisation removes everything it holds.
select tests.act_as_admin();
insert into cloud_storage_accounts (org_id, account_email, account_user_id, app_folder_id)
  values (:'org_a', 'drive@example.com', 'u1', 'f1');
insert into private.cloud_storage_tokens (org_id, access_token) values (:'org_a', 'secret-token');
-- A ministry assignment whose role goes with the organisation.
insert into user_role_assignments (user_id, org_id, role_id, group_id) values (:'gil', :'org_a', :'role_editor', :'louvor');
select tests.act_as(:'eva');
select tests.equal('delete_organization', public.delete_organization(:'org_a') ->> 'ok', 'true');
select tests.act_as_admin();
select tests.equal('nothing of the organisation is left',
  (select count(*) from songs where org_id = :'org_a') + (select count(*) from groups where org_id = :'org_a')
  + (select count(*) from playlists where org_id = :'org_a') + (select count(*) from roles where org_id = :'org_a')
  + (select count(*) from organization_members where org_id = :'org_a')
  + (select count(*) from org_invite_codes where org_id = :'org_a')
  + (select count(*) from private.cloud_storage_tokens where org_id = :'org_a'), 0::bigint);
select tests.equal('other organisations untouched', (select count(*) from songs where org_id = :'org_b'), 1::bigint);
select tests.act_as(:'eva');
select tests.equal('delete of a deleted organisation', public.delete_organization(:'org_a') ->> 'error', 'not_found');
select tests.act_as_admin();
