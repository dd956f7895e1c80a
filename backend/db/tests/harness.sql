-- Test helpers, loaded after the schema into the template database only.
create schema tests;
grant usage on schema tests to public;

create table tests.results (
  id bigint generated always as identity primary key,
  name text not null,
  ok boolean not null,
  detail text
);

-- Records one assertion (runs as its owner so every request role may record).
create function tests.check(p_name text, p_ok boolean, p_detail text default null) returns void
language plpgsql security definer
as $$
begin
  insert into tests.results (name, ok, detail) values (p_name, coalesce(p_ok, false), p_detail);
  if not coalesce(p_ok, false) then
    raise warning 'FAILED: % %', p_name, coalesce(p_detail, '');
  end if;
end
$$;

-- Compares two values and shows both on failure.
create function tests.equal(p_name text, p_actual anyelement, p_expected anyelement) returns void
language sql
as $$
  select tests.check(p_name, p_actual is not distinct from p_expected,
                     format('got %s, expected %s', p_actual, p_expected))
$$;

-- Runs p_sql as the current role and checks that it fails with p_sqlstate.
create function tests.raises(p_name text, p_sql text, p_sqlstate text) returns void
language plpgsql
as $$
begin
  execute p_sql;
  perform tests.check(p_name, false, 'no error raised');
exception when others then
  perform tests.check(p_name, sqlstate = p_sqlstate, format('raised %s: %s', sqlstate, sqlerrm));
end
$$;

-- Runs p_sql as the current role and answers how many rows it touched.
create function tests.row_count(p_sql text) returns bigint
language plpgsql
as $$
declare
  v_count bigint;
begin
  execute p_sql;
  get diagnostics v_count = row_count;
  return v_count;
end
$$;

-- A signed-up account (as the gateway's sign-up makes it).
create function tests.new_user(p_email text, p_name text default null) returns uuid
language sql
as $$
  insert into auth.users (email, encrypted_password, raw_user_meta_data)
  values (p_email, extensions.crypt('secret', extensions.gen_salt('bf', 4)),
          case when p_name is null then '{}'::jsonb else jsonb_build_object('name', p_name) end)
  returning id
$$;

-- Acts as a signed-in user for the following statements, as the gateway does.
create function tests.act_as(p_user_id uuid) returns void
language plpgsql
as $$
begin
  perform set_config('request.jwt.claims',
                     json_build_object('sub', p_user_id, 'role', 'authenticated')::text, false);
  perform set_config('role', 'authenticated', false);
end
$$;

-- Back to the superuser with no claims.
create function tests.act_as_admin() returns void
language plpgsql
as $$
begin
  perform set_config('role', 'none', false);
  perform set_config('request.jwt.claims', '', false);
end
$$;

grant execute on all functions in schema tests to public;
grant select on tests.results to public;

-- A service's entries in position order: "section: title title | section: ...".
create function tests.layout(p_playlist_id uuid) returns text
language sql security definer
as $$
  select string_agg(section_id || ': ' || titles, ' | ' order by first_position)
  from (select ps.section_id, min(ps.position) as first_position,
               string_agg(s.title, ' ' order by ps.position) as titles
        from public.playlist_songs ps join public.songs s on s.id = ps.song_id
        where ps.playlist_id = p_playlist_id
        group by ps.section_id) sections
$$;

-- Positions of a service are exactly 1..n.
create function tests.is_dense(p_playlist_id uuid) returns boolean
language sql security definer
as $$
  select coalesce(bool_and(position = rank), true)
  from (select position, row_number() over (order by position) as rank
        from public.playlist_songs where playlist_id = p_playlist_id) numbered
$$;
grant execute on function tests.layout(uuid), tests.is_dense(uuid) to public;
