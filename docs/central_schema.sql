-- SPDX-License-Identifier: LGPL-2.1-or-later
-- The central database of a chain of shops: every register's journal in one PostgreSQL.
-- `varekd central-init URI` applies this file. It is a list of numbered versions; each one is
-- applied once, in order, in one transaction, and recorded in varek.schema_version. A version
-- that has been released is never edited: a change comes as the next version.
-- docs/central.md describes every table, column and view.

-- version 1
CREATE TABLE varek.stations (
  station          text PRIMARY KEY,
  station_id       uuid NOT NULL UNIQUE,
  software_version text NOT NULL DEFAULT '',
  first_seen       timestamptz NOT NULL DEFAULT now(),
  last_record_seq  bigint NOT NULL DEFAULT 0,
  last_record_at   timestamptz,
  last_shipped_at  timestamptz
);

CREATE TABLE varek.printers (
  station         text NOT NULL REFERENCES varek.stations ON UPDATE CASCADE,
  printer         text NOT NULL,
  first_record_at timestamptz NOT NULL,
  last_record_at  timestamptz NOT NULL,
  PRIMARY KEY (station, printer)
);

-- Every journal record as the register wrote it, hash chain included.
CREATE TABLE varek.records (
  station    text NOT NULL,
  record_seq bigint NOT NULL,
  printer    text NOT NULL,
  task_key   text NOT NULL,
  at         timestamptz NOT NULL,
  event      text NOT NULL,
  data       jsonb NOT NULL,
  prev_hash  text NOT NULL,
  hash       text NOT NULL,
  shipped_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (station, record_seq),
  FOREIGN KEY (station, printer) REFERENCES varek.printers ON UPDATE CASCADE
);
CREATE INDEX records_task ON varek.records (station, printer, task_key);

-- Each task as its latest record left it.
CREATE TABLE varek.tasks (
  station      text NOT NULL,
  printer      text NOT NULL,
  task_key     text NOT NULL,
  kind         text NOT NULL,
  request      jsonb NOT NULL,
  state        text NOT NULL,
  reason       text NOT NULL DEFAULT '',
  attempts     integer NOT NULL DEFAULT 0,
  result       jsonb NOT NULL DEFAULT '{}',
  accepted_seq bigint NOT NULL,
  last_seq     bigint NOT NULL,
  accepted_at  timestamptz NOT NULL,
  updated_at   timestamptz NOT NULL,
  PRIMARY KEY (station, printer, task_key),
  FOREIGN KEY (station, printer) REFERENCES varek.printers ON UPDATE CASCADE
);

-- The fiscal documents registered under a number: receipts, cash in and out, text documents.
CREATE TABLE varek.documents (
  station         text NOT NULL,
  printer         text NOT NULL,
  task_key        text NOT NULL,
  document_number bigint NOT NULL,
  kind            text NOT NULL,
  total           numeric(16, 2),
  printer_date    text NOT NULL DEFAULT '',
  printer_time    text NOT NULL DEFAULT '',
  reconciled      boolean NOT NULL,
  registered_at   timestamptz NOT NULL,
  record_seq      bigint NOT NULL,
  PRIMARY KEY (station, printer, task_key, document_number),
  FOREIGN KEY (station, printer) REFERENCES varek.printers ON UPDATE CASCADE
);
CREATE INDEX documents_number ON varek.documents (station, printer, document_number);

-- X and Z reports.
CREATE TABLE varek.reports (
  station       text NOT NULL,
  printer       text NOT NULL,
  task_key      text NOT NULL,
  kind          text NOT NULL CHECK (kind IN ('x-report', 'z-report')),
  shift_number  bigint,
  reconciled    boolean NOT NULL,
  printer_date  text NOT NULL DEFAULT '',
  printer_time  text NOT NULL DEFAULT '',
  printed_at    timestamptz NOT NULL,
  record_seq    bigint NOT NULL,
  PRIMARY KEY (station, printer, task_key, record_seq),
  FOREIGN KEY (station, printer) REFERENCES varek.printers ON UPDATE CASCADE
);

-- A printer's YYYY-MM-DD, or NULL when the printer's clock gave no valid date.
CREATE FUNCTION varek.printer_day(printer_date text) RETURNS date
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  RETURN to_date(printer_date, 'YYYY-MM-DD');
EXCEPTION WHEN others THEN
  RETURN NULL;
END $$;

-- Claims a station name for one journal. Returns the station_id that owns the name: another
-- journal's id means that two registers were given the same name.
CREATE FUNCTION varek.register_station(p_station text, p_station_id uuid, p_version text)
RETURNS uuid LANGUAGE plpgsql AS $$
DECLARE
  owner uuid;
BEGIN
  INSERT INTO varek.stations (station, station_id, software_version)
  VALUES (p_station, p_station_id, p_version)
  ON CONFLICT DO NOTHING;
  SELECT station_id INTO owner FROM varek.stations WHERE station = p_station;
  IF owner IS NULL THEN  -- the journal's id is registered under another name: renamed
    SELECT station_id INTO owner FROM varek.stations WHERE station_id = p_station_id;
    UPDATE varek.stations SET station = p_station WHERE station_id = p_station_id;
  END IF;
  IF owner = p_station_id THEN
    UPDATE varek.stations SET software_version = p_version WHERE station = p_station;
  END IF;
  RETURN owner;
END $$;

-- Applies journal records of one station, in the station's order. A record already applied
-- changes nothing, so a batch delivered again (after a lost commit reply, a crash) is harmless.
-- Each element of p_records: {"seq", "at", "printer", "key", "event", "data", "prev_hash", "hash"}.
CREATE FUNCTION varek.ship(p_station text, p_station_id uuid, p_records jsonb)
RETURNS integer LANGUAGE plpgsql AS $$
DECLARE
  r jsonb;
  v_seq bigint;
  v_at timestamptz;
  v_printer text;
  v_key text;
  v_event text;
  d jsonb;
  res jsonb;
  task_kind text;
  applied integer := 0;
  v_max_seq bigint := 0;
  v_max_at timestamptz;
BEGIN
  PERFORM 1 FROM varek.stations WHERE station = p_station AND station_id = p_station_id FOR UPDATE;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'the station name % belongs to another journal', p_station
      USING ERRCODE = 'VK001';
  END IF;
  INSERT INTO varek.printers AS p (station, printer, first_record_at, last_record_at)
  SELECT p_station, e->>'printer', min((e->>'at')::timestamptz), max((e->>'at')::timestamptz)
    FROM jsonb_array_elements(p_records) AS e
   GROUP BY e->>'printer'
  ON CONFLICT (station, printer) DO UPDATE
    SET last_record_at = greatest(p.last_record_at, excluded.last_record_at);
  FOR r IN SELECT value FROM jsonb_array_elements(p_records) LOOP
    v_seq := (r->>'seq')::bigint;
    v_at := (r->>'at')::timestamptz;
    v_printer := r->>'printer';
    v_key := r->>'key';
    v_event := r->>'event';
    d := r->'data';
    INSERT INTO varek.records (station, record_seq, printer, task_key, at, event, data,
                               prev_hash, hash)
    VALUES (p_station, v_seq, v_printer, v_key, v_at, v_event, d, r->>'prev_hash', r->>'hash')
    ON CONFLICT DO NOTHING;
    CONTINUE WHEN NOT FOUND;  -- delivered before
    applied := applied + 1;
    v_max_seq := greatest(v_max_seq, v_seq);
    v_max_at := greatest(v_max_at, v_at);
    IF v_event = 'accepted' THEN
      -- A key forgotten after the retention period may come back for a new task.
      INSERT INTO varek.tasks (station, printer, task_key, kind, request, state, accepted_seq,
                               last_seq, accepted_at, updated_at)
      VALUES (p_station, v_printer, v_key, d->>'kind', coalesce(d->'request', 'null'), 'queued',
              v_seq, v_seq, v_at, v_at)
      ON CONFLICT (station, printer, task_key) DO UPDATE
        SET kind = excluded.kind, request = excluded.request, state = 'queued', reason = '',
            attempts = 0, result = '{}', accepted_seq = excluded.accepted_seq,
            last_seq = excluded.last_seq, accepted_at = excluded.accepted_at,
            updated_at = excluded.updated_at
        WHERE varek.tasks.accepted_seq < excluded.accepted_seq;
      CONTINUE;
    END IF;
    UPDATE varek.tasks
       SET state = coalesce(d->>'state', state), reason = coalesce(d->>'reason', ''),
           attempts = coalesce((d->>'attempts')::integer, attempts),
           result = coalesce(d->'result', '{}'), last_seq = v_seq, updated_at = v_at
     WHERE station = p_station AND printer = v_printer AND task_key = v_key AND last_seq < v_seq;
    CONTINUE WHEN d->>'state' IS DISTINCT FROM 'printed';
    SELECT kind INTO task_kind FROM varek.tasks
     WHERE station = p_station AND printer = v_printer AND task_key = v_key;
    res := coalesce(d->'result', '{}');
    IF jsonb_typeof(res->'document_number') = 'number' THEN
      INSERT INTO varek.documents (station, printer, task_key, document_number, kind, total,
                                   printer_date, printer_time, reconciled, registered_at,
                                   record_seq)
      VALUES (p_station, v_printer, v_key, (res->>'document_number')::bigint,
              coalesce(task_kind, 'unknown'),
              CASE WHEN res->>'total' ~ '^-?[0-9]{1,13}(\.[0-9]{1,2})?$'
                   THEN (res->>'total')::numeric END,
              coalesce(res->>'date', ''), coalesce(res->>'time', ''),
              coalesce((res->>'reconciled')::boolean, false), v_at, v_seq)
      ON CONFLICT DO NOTHING;
    ELSIF task_kind IN ('x-reports', 'z-reports') THEN
      INSERT INTO varek.reports (station, printer, task_key, kind, shift_number, reconciled,
                                 printer_date, printer_time, printed_at, record_seq)
      VALUES (p_station, v_printer, v_key, rtrim(task_kind, 's'),
              CASE WHEN task_kind = 'z-reports' THEN (d->>'counter_before')::bigint END,
              coalesce((res->>'reconciled')::boolean, false),
              coalesce(res->>'date', ''), coalesce(res->>'time', ''), v_at, v_seq)
      ON CONFLICT DO NOTHING;
    END IF;
  END LOOP;
  UPDATE varek.stations
     SET last_record_seq = greatest(last_record_seq, v_max_seq),
         last_record_at = greatest(last_record_at, v_max_at), last_shipped_at = now()
   WHERE station = p_station;
  RETURN applied;
END $$;

-- Receipts and their totals per shop (station), printer and day (the printer's date; the
-- journal's UTC date when the printer gave none).
CREATE VIEW varek.receipts_per_day AS
SELECT station, printer,
       coalesce(varek.printer_day(printer_date), (registered_at AT TIME ZONE 'UTC')::date) AS day,
       count(*) AS receipts,
       sum(total) AS total,
       min(document_number) AS first_document,
       max(document_number) AS last_document
  FROM varek.documents
 WHERE kind = 'receipts'
 GROUP BY 1, 2, 3;

-- Z reports per printer, in the order they were printed.
CREATE VIEW varek.z_reports AS
SELECT station, printer, task_key, shift_number, printer_date, printer_time, printed_at,
       reconciled,
       row_number() OVER (PARTITION BY station, printer ORDER BY record_seq) AS report_index
  FROM varek.reports
 WHERE kind = 'z-report';

-- Fiscal document numbers missing from a printer's sequence (between its first and last known
-- number), and numbers registered by more than one task.
CREATE VIEW varek.document_number_gaps AS
WITH numbers AS (
  SELECT DISTINCT station, printer, document_number FROM varek.documents
), steps AS (
  SELECT station, printer, document_number,
         lead(document_number) OVER (PARTITION BY station, printer
                                     ORDER BY document_number) AS next_number
    FROM numbers
)
SELECT station, printer, 'missing'::text AS problem, document_number + 1 AS first_number,
       next_number - 1 AS last_number, next_number - document_number - 1 AS count,
       NULL::text[] AS task_keys
  FROM steps
 WHERE next_number > document_number + 1
UNION ALL
SELECT station, printer, 'doubled', document_number, document_number, count(*),
       array_agg(task_key ORDER BY record_seq)
  FROM varek.documents
 GROUP BY station, printer, document_number
HAVING count(*) > 1;

-- How long each station has been silent: the age of its last record. The back office filters
-- it (`WHERE silent_for > interval '1 hour'`) or calls varek.silent_stations(age).
CREATE VIEW varek.station_activity AS
SELECT station, station_id, last_record_at, last_shipped_at,
       now() - last_record_at AS silent_for
  FROM varek.stations;

CREATE FUNCTION varek.silent_stations(age interval)
RETURNS SETOF varek.station_activity LANGUAGE sql STABLE AS $$
  SELECT * FROM varek.station_activity
   WHERE last_record_at IS NULL OR last_record_at < now() - age
$$;
