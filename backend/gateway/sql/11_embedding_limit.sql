-- The count of rows that the embeddings of one request fan out to. The gateway
-- wraps every to-many embedding in gateway_request.embedded, which adds its rows
-- to a count kept for the rest of the request's transaction and ends the
-- statement once the count passes the request's budget, so a select such as
-- songs -> organisation -> songs cannot multiply its rows without end.

create schema gateway_request;
revoke all on schema gateway_request from public;
grant usage on schema gateway_request to anon, authenticated, service_role;

create function gateway_request.embedded(p_rows json, p_count bigint, p_budget bigint) returns json
language plpgsql volatile set search_path = pg_catalog, pg_temp as $$
declare
  v_total bigint := coalesce(nullif(current_setting('request.embedded_rows', true), ''), '0')::bigint + p_count;
begin
  if v_total > p_budget then
    raise exception 'the embeddings of this request fan out to more than % rows', p_budget
      using errcode = '54000', hint = 'Select fewer rows, or read the embedded rows with a request of their own';
  end if;
  perform set_config('request.embedded_rows', v_total::text, true);
  return p_rows;
end;
$$;

revoke all on function gateway_request.embedded(json, bigint, bigint) from public;
grant execute on function gateway_request.embedded(json, bigint, bigint) to anon, authenticated, service_role;
