#!/usr/bin/env bash
# Checks the payloads of the "realtime" notifications. Arguments: the psql
# command line for a fresh database made from the schema template.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if ! output=$("$@" -v ON_ERROR_STOP=1 2>&1 <<SQL
\ir $here/fixture.sql
listen realtime;
select tests.act_as(:'eva');
insert into songs (org_id, youtube_url, title, artist) values (:'org_a', 'https://youtu.be/rt', 'RT', 'A');
select public.update_song(id, org_id, youtube_url, null, null, 'RT2', 'A', 'normal', null)
from songs where youtube_url = 'https://youtu.be/rt';
begin;
insert into songs (org_id, youtube_url, title, artist) values (:'org_a', 'https://youtu.be/rolled', 'Rolled', 'A');
rollback;
-- Texts within their limits whose bytes still exceed the NOTIFY limit.
insert into songs (org_id, youtube_url, title, artist, thumbnail_url)
  values (:'org_a', 'https://youtu.be/long', repeat('€', 300), repeat('€', 300), 'https://i.example/' || repeat('€', 2000));
select public.add_song_to_playlist(:'culto', :'alfa', 's1', null, null);
select public.delete_playlist(:'culto');
select tests.act_as(:'gil');
insert into role_permissions (role_id, permission) values (:'role_setlist', 'add_songs');
select 'done';
SQL
); then
  printf '%s\n' "$output" | grep -v '^Asynchronous notification' | tail -n 5
  exit 1
fi

printf '%s\n' "$output" | python3 -c '
import json, re, sys
events = []
for line in sys.stdin:
    m = re.match(r"Asynchronous notification \"realtime\" with payload \"(.*)\" received from server process", line)
    if m:
        raw = m.group(1)
        assert len(raw.encode()) < 8000, "payload over the NOTIFY limit"
        events.append(json.loads(raw))

def find(table, kind, pred=lambda e: True):
    return [e for e in events if e["table"] == table and e["type"] == kind and pred(e)]

failures = []
def check(name, ok):
    if not ok:
        failures.append(name)

ins = find("songs", "INSERT", lambda e: e["record"].get("title") == "RT")
check("song insert delivered with its row", len(ins) == 1 and ins[0]["schema"] == "public"
      and ins[0]["old_record"] is None and ins[0]["org_id"] == ins[0]["record"]["org_id"]
      and ins[0]["commit_timestamp"].endswith("Z") and ins[0]["truncated"] is False)
upd = find("songs", "UPDATE", lambda e: e["record"].get("title") == "RT2")
check("song update carries the old row", len(upd) == 1 and upd[0]["old_record"]["title"] == "RT")
check("rolled-back insert sends nothing",
      not find("songs", "INSERT", lambda e: e["record"].get("title") == "Rolled"))
big = find("songs", "INSERT", lambda e: e["truncated"])
check("large row reduced to its key and organisation",
      len(big) == 1 and set(big[0]["record"]) == {"id", "org_id"} and big[0]["org_id"])
entry = find("playlist_songs", "INSERT")
check("service entry carries the organisation of its service", len(entry) == 1 and entry[0]["org_id"])
gone = find("playlists", "DELETE")
check("service deletion carries its organisation", len(gone) == 1 and gone[0]["org_id"]
      and gone[0]["record"] is None and gone[0]["old_record"]["name"] == "Culto")
check("cascaded entry deletion delivered", len(find("playlist_songs", "DELETE")) == 1)
grant = find("role_permissions", "INSERT")
check("permission grant carries the organisation of its role", len(grant) == 1 and grant[0]["org_id"])
for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
'
