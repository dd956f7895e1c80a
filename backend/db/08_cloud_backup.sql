-- Backup status follows the organisation's connected storage account.
--
-- When another account takes the organisation's place (a swap, or a disconnect
-- followed by a connection of a different account), the backed-up songs point
-- at files of the old account: they go back to 'pending' without their cloud
-- fields, so the backup uploads them to the new one. Songs marked 'no_account'
-- become 'pending' once any account is connected. A song added while the
-- organisation has no account is 'no_account' from the start, and so are the
-- songs still waiting for their first upload when the account goes.

-- Song inserts and account changes of one organisation take turns, so a song
-- added while an account is being connected cannot keep 'no_account'.
create function private.lock_cloud_account(p_org_id uuid) returns void
language sql as $$
  select pg_advisory_xact_lock(hashtextextended('cloud_storage_accounts:' || p_org_id::text, 0));
$$;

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
    perform private.lock_cloud_account(old.org_id);
    insert into private.cloud_storage_last_account (org_id, account_user_id)
      values (old.org_id, old.account_user_id)
      on conflict (org_id) do update set account_user_id = excluded.account_user_id;
    update public.songs set backup_status = 'no_account' where org_id = old.org_id and backup_status = 'pending';
    return old;
  end if;
  perform private.lock_cloud_account(new.org_id);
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

create function private.song_without_account() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
begin
  if new.backup_status = 'pending' then
    perform private.lock_cloud_account(new.org_id);
    if not exists (select 1 from public.cloud_storage_accounts where org_id = new.org_id) then
      new.backup_status := 'no_account';
    end if;
  end if;
  return new;
end;
$$;

create trigger song_without_account
  before insert on public.songs
  for each row execute function private.song_without_account();
