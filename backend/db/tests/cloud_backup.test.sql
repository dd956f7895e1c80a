-- Backup status when the organisation's storage account changes.
\ir fixture.sql

select tests.act_as_admin();
update songs set backup_status = 'uploaded', cloud_file_id = 'f1', cloud_file_size = 10, cloud_file_hash = 'h' where id = :'alfa';
insert into songs (org_id, youtube_url, title, artist, backup_status)
  values (:'org_a', 'u-none', 'Sem conta', '', 'no_account') returning id as none_song \gset

insert into cloud_storage_accounts (org_id, account_email, account_user_id, app_folder_id)
  values (:'org_a', 'a@x.test', 'acct-1', 'folder-1');
select tests.equal('a connection makes no_account songs pending',
  (select backup_status from songs where id = :'none_song'), 'pending');
insert into songs (org_id, youtube_url, title, artist)
  values (:'org_a', 'u-with', 'Com conta', '') returning id as with_song, backup_status as with_status \gset
select tests.equal('a song added while an account is connected is pending', :'with_status'::text, 'pending');
select tests.equal('the first connection leaves backed-up songs alone',
  (select backup_status || ':' || cloud_file_id from songs where id = :'alfa'), 'uploaded:f1');

update cloud_storage_accounts set account_email = 'other@x.test', last_quota_used = 5 where org_id = :'org_a';
select tests.equal('a change of the same account keeps the backups',
  (select backup_status from songs where id = :'alfa'), 'uploaded');

update cloud_storage_accounts set account_user_id = 'acct-2' where org_id = :'org_a';
select tests.equal('a swap to another account sets backups back to pending without their cloud fields',
  (select backup_status || ':' || coalesce(cloud_file_id, '-') || ':' || coalesce(cloud_file_hash, '-') from songs where id = :'alfa'), 'pending:-:-');

update songs set backup_status = 'uploaded', cloud_file_id = 'f2' where id = :'alfa';
delete from cloud_storage_accounts where org_id = :'org_a';
select tests.equal('a disconnect alone changes no backed-up song', (select backup_status from songs where id = :'alfa'), 'uploaded');
select tests.equal('a disconnect makes songs waiting for their upload no_account',
  (select backup_status from songs where id = :'with_song'), 'no_account');
insert into cloud_storage_accounts (org_id, account_email, account_user_id, app_folder_id)
  values (:'org_a', 'a@x.test', 'acct-2', 'folder-2');
select tests.equal('reconnecting the same account keeps the backups', (select backup_status from songs where id = :'alfa'), 'uploaded');
delete from cloud_storage_accounts where org_id = :'org_a';
insert into cloud_storage_accounts (org_id, account_email, account_user_id, app_folder_id)
  values (:'org_a', 'b@x.test', 'acct-3', 'folder-3');
select tests.equal('connecting a different account after a disconnect resets the backups',
  (select backup_status || ':' || coalesce(cloud_file_id, '-') from songs where id = :'alfa'), 'pending:-');
