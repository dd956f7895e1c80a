-- Remote procedures of organisation management: invites, roles, members,
-- ownership and deletion.

-- Eight characters from 32 unambiguous upper-case letters and digits, drawn
-- from the cryptographic random source (256 is a multiple of 32, so every
-- character is equally likely).
create function private.new_invite_code() returns text
language plpgsql volatile
as $$
declare
  v_alphabet constant text := 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
  v_bytes bytea := extensions.gen_random_bytes(8);
  v_code text := '';
begin
  for i in 0 .. 7 loop
    v_code := v_code || substr(v_alphabet, get_byte(v_bytes, i) % 32 + 1, 1);
  end loop;
  return v_code;
end
$$;

-- create_invite_code -> {ok, id, code}
create function public.create_invite_code(p_org_id uuid, p_label text, p_expires_at timestamptz)
returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_id uuid;
  v_code text;
begin
  if not private.is_member(p_org_id) then
    return private.refusal('not_found');
  end if;
  if not private.has_permission(p_org_id, 'manage_members') then
    return private.refusal('forbidden');
  end if;
  loop
    v_code := private.new_invite_code();
    begin
      insert into org_invite_codes (org_id, code, label, created_by, expires_at)
      values (p_org_id, v_code, nullif(btrim(p_label), ''), auth.uid(), p_expires_at)
      returning id into v_id;
      exit;
    exception when unique_violation then
      -- Another code drew the same characters; draw again.
    end;
  end loop;
  return jsonb_build_object('ok', true, 'id', v_id, 'code', v_code);
end
$$;

-- revoke_invite_code -> {ok, id}
create function public.revoke_invite_code(p_code_id uuid) returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_org_id uuid := (select org_id from org_invite_codes where id = p_code_id and private.is_member(org_id));
  v_refused jsonb := private.refusal_unless(v_org_id, private.has_permission(v_org_id, 'manage_members'));
begin
  if v_refused is not null then
    return v_refused;
  end if;
  update org_invite_codes set is_active = false where id = p_code_id;
  return jsonb_build_object('ok', true, 'id', p_code_id);
end
$$;

-- redeem_invite_code -> {ok, org_id} | invalid_code | expired_code
create function public.redeem_invite_code(p_code text) returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_invite org_invite_codes;
begin
  if auth.uid() is null then
    return private.refusal('forbidden');
  end if;
  select * into v_invite from org_invite_codes where code = upper(btrim(p_code));
  if not found or not v_invite.is_active then
    return private.refusal('invalid_code');
  end if;
  if v_invite.expires_at is not null and v_invite.expires_at <= now() then
    return private.refusal('expired_code');
  end if;
  insert into organization_members (user_id, org_id)
  values (auth.uid(), v_invite.org_id)
  on conflict do nothing;
  return jsonb_build_object('ok', true, 'org_id', v_invite.org_id);
end
$$;

-- ensure_owner_role -> {ok, id}: the organisation's role "Dono", made when missing.
create function public.ensure_owner_role(p_org_id uuid) returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
begin
  if not private.is_member(p_org_id) then
    return private.refusal('not_found');
  end if;
  return jsonb_build_object('ok', true, 'id', private.owner_role_id(p_org_id));
end
$$;

-- assign_user_role: with p_group_id null sets (p_role_id) or clears (null) the
-- member's organisation-wide role; with a ministry adds or updates (p_role_id)
-- or removes (null) the member's assignment to that ministry.
create function public.assign_user_role(p_user_id uuid, p_org_id uuid, p_role_id uuid, p_group_id uuid)
returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_role_name text;
  v_id uuid;
begin
  if not private.is_member(p_org_id) then
    return private.refusal('not_found');
  end if;
  if not private.has_permission(p_org_id, 'manage_members') then
    return private.refusal('forbidden');
  end if;
  -- Rights are given by someone else: only the owner (who holds them all) assigns a role to themself.
  if p_role_id is not null and p_user_id = auth.uid() and not private.is_owner(p_org_id) then
    return private.refusal('forbidden');
  end if;
  if not exists (select 1 from organization_members where user_id = p_user_id and org_id = p_org_id)
     or (p_group_id is not null
         and not exists (select 1 from groups where id = p_group_id and org_id = p_org_id)) then
    return private.refusal('not_found');
  end if;
  if p_role_id is not null then
    select name into v_role_name from roles where id = p_role_id and org_id = p_org_id;
    if v_role_name is null then
      return private.refusal('not_found');
    end if;
    -- Ownership is owner_id alone; the owner role is not handed out as a role.
    if p_group_id is null and v_role_name = 'Dono' then
      return private.refusal('forbidden');
    end if;
  end if;

  if p_role_id is null then
    delete from user_role_assignments
    where user_id = p_user_id and org_id = p_org_id and group_id is not distinct from p_group_id;
    return jsonb_build_object('ok', true);
  end if;

  if p_group_id is null then
    insert into user_role_assignments (user_id, org_id, role_id)
    values (p_user_id, p_org_id, p_role_id)
    on conflict (user_id, org_id) where group_id is null do update set role_id = excluded.role_id
    returning id into v_id;
  else
    insert into user_role_assignments (user_id, org_id, role_id, group_id)
    values (p_user_id, p_org_id, p_role_id, p_group_id)
    on conflict (user_id, org_id, group_id) where group_id is not null
      do update set role_id = excluded.role_id
    returning id into v_id;
  end if;
  return jsonb_build_object('ok', true, 'id', v_id);
end
$$;

-- The owner of an organisation, its row locked against a concurrent change
-- of ownership; null when the caller cannot see it. The membership check is
-- part of the row filter, so an outsider never takes the lock.
create function private.lock_organization(p_org_id uuid) returns uuid
language sql security definer set search_path = public, pg_temp
as $$
  select owner_id from organizations where id = p_org_id and private.is_member(id) for update
$$;

-- remove_user_from_org: a member leaves, or a holder of manage_members removes
-- another member; never the owner.
create function public.remove_user_from_org(p_user_id uuid, p_org_id uuid) returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_owner_id uuid := private.lock_organization(p_org_id);
  v_refused jsonb := private.refusal_unless(v_owner_id, true);
begin
  if v_refused is not null then
    return v_refused;
  end if;
  if p_user_id = v_owner_id then
    return private.refusal('cannot_remove_owner');
  end if;
  if p_user_id is distinct from auth.uid() and not private.has_permission(p_org_id, 'manage_members') then
    return private.refusal('forbidden');
  end if;
  delete from organization_members where user_id = p_user_id and org_id = p_org_id;
  if not found then
    return private.refusal('not_found');
  end if;
  delete from user_role_assignments where user_id = p_user_id and org_id = p_org_id;
  return jsonb_build_object('ok', true, 'org_id', p_org_id);
end
$$;

-- transfer_ownership: the owner hands the organisation to another member and
-- stays a member without an organisation-wide role.
create function public.transfer_ownership(p_org_id uuid, p_new_owner_id uuid) returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_owner_id uuid := private.lock_organization(p_org_id);
  v_refused jsonb := private.refusal_unless(v_owner_id, v_owner_id = auth.uid());
begin
  if v_refused is not null then
    return v_refused;
  end if;
  if not exists (select 1 from organization_members where user_id = p_new_owner_id and org_id = p_org_id) then
    return private.refusal('not_found');
  end if;
  if p_new_owner_id <> v_owner_id then
    update organizations set owner_id = p_new_owner_id where id = p_org_id;
    delete from user_role_assignments
    where user_id = v_owner_id and org_id = p_org_id and group_id is null;
  end if;
  return jsonb_build_object('ok', true, 'org_id', p_org_id);
end
$$;

-- delete_organization: the owner removes it with everything it holds.
create function public.delete_organization(p_org_id uuid) returns jsonb
language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  v_owner_id uuid := private.lock_organization(p_org_id);
  v_refused jsonb := private.refusal_unless(v_owner_id, v_owner_id = auth.uid());
begin
  if v_refused is not null then
    return v_refused;
  end if;
  delete from organizations where id = p_org_id;
  return jsonb_build_object('ok', true, 'org_id', p_org_id);
end
$$;

grant execute on function
  public.create_invite_code(uuid, text, timestamptz),
  public.revoke_invite_code(uuid),
  public.redeem_invite_code(text),
  public.ensure_owner_role(uuid),
  public.assign_user_role(uuid, uuid, uuid, uuid),
  public.remove_user_from_org(uuid, uuid),
  public.transfer_ownership(uuid, uuid),
  public.delete_organization(uuid)
to authenticated;
