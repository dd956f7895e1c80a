-- Backup status follows the organisation's connected storage account.
--
-- When another account takes the organisation's place (a swap, or a disconnect
-- followed by a connection of a different account), the backed-up songs point
-- at files of the old account: they go back to 'pending' without their cloud
-- fields, so the backup uploads them to the new one. Songs marked 'no_account'
-- become 'pending' once any account is connected.

-- A connection with no account known before it changes no backed-up song.
-- The account an organisation last had, kept after a disconnect so that a
-- later connection can tell a different account from the same one.
create table private.cloud_storage_last_account (
  org_id uuid primary key references public.organizations (id) on delete cascade,
  account_user_id text not null
);

create function private.cloud_account_changed() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  previous text;
begin
  if tg_op = 'DELETE' then
    -- Not when the organisation itself goes (its rows are being removed by cascade).
    if not exists (select 1 from public.organizations where id = old.org_id) then
      return old;
    end if;
    insert into private.cloud_storage_last_account (org_id, account_user_id)
      values (old.org_id, old.account_user_id)
      on conflict (org_id) do update set account_user_id = excluded.account_user_id;
    return old;
  end if;
  if tg_op = 'UPDATE' then
    previous := old.account_user_id;
  else
    select account_user_id into previous from private.cloud_storage_last_account where org_id = new.org_id;
  end if;
  if previous is not null and previous <> new.account_user_id then
    update public.songs
       set backup_status = 'pending', cloud_file_id = null, cloud_file_size = null, cloud_file_hash = null
     where org_id = new.org_id and (backup_status = 'uploaded' or cloud_file_id is not null) and backup_status <> 'no_account';
  end if;
  update public.songs set backup_status = 'pending' where org_id = new.org_id and backup_status = 'no_account';
  delete from private.cloud_storage_last_account where org_id = new.org_id;
  return new;
end;
$$;

create trigger cloud_account_changed
  after insert or update of account_user_id or delete on public.cloud_storage_accounts
  for each row execute function private.cloud_account_changed();
