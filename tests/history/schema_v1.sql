-- A history as the first version of the schema kept it: one station's runs, only the
-- digest of the limits file, no index on the path, and the value columns of its day.
-- {ID} stands for each database's identity column.
CREATE TABLE history_schema (format TEXT NOT NULL, version BIGINT NOT NULL);
INSERT INTO history_schema (format, version) VALUES ('zorbel-otp history', 1);
CREATE TABLE history_run (
  id {ID},
  started_us BIGINT NOT NULL,
  ended_us BIGINT NOT NULL,
  host TEXT NOT NULL,
  command TEXT NOT NULL,
  limits_path TEXT,
  limits_sha256 TEXT,
  tool_version TEXT NOT NULL,
  library_path TEXT NOT NULL,
  library_build_id TEXT NOT NULL,
  modules BIGINT NOT NULL);
CREATE TABLE history_module (
  run_id BIGINT NOT NULL REFERENCES history_run (id),
  ordinal BIGINT NOT NULL,
  checked_us BIGINT NOT NULL,
  path TEXT NOT NULL,
  folder TEXT NOT NULL,
  size BIGINT NOT NULL,
  sha256 TEXT NOT NULL,
  published TEXT,
  error_mask BIGINT,
  passed BIGINT NOT NULL,
  "module_info.verdict" TEXT,
  "module_info.module_id" BIGINT,
  "module_info.lens_id" BIGINT,
  "module_info.date" TEXT,
  "auto_focus.verdict" TEXT,
  "auto_focus.stroke" BIGINT,
  PRIMARY KEY (run_id, ordinal));
CREATE TABLE history_rule (
  run_id BIGINT NOT NULL,
  ordinal BIGINT NOT NULL,
  place BIGINT NOT NULL,
  rule TEXT NOT NULL,
  value TEXT NOT NULL,
  value_number DOUBLE PRECISION,
  allowed TEXT NOT NULL,
  PRIMARY KEY (run_id, ordinal, place),
  FOREIGN KEY (run_id, ordinal) REFERENCES history_module (run_id, ordinal));
CREATE TABLE history_column (
  name TEXT PRIMARY KEY,
  block TEXT NOT NULL,
  field TEXT NOT NULL,
  figure TEXT NOT NULL,
  type TEXT NOT NULL,
  unit TEXT NOT NULL,
  base TEXT NOT NULL,
  label TEXT NOT NULL);
INSERT INTO history_column VALUES
  ('module_info.verdict', 'module_info', 'verdict', '', 'text', '', 'decimal', 'module info verdict'),
  ('module_info.module_id', 'module_info', 'module_id', '', 'integer', '', 'hex', 'module id'),
  ('module_info.lens_id', 'module_info', 'lens_id', '', 'integer', '', 'hex', 'lens id'),
  ('module_info.date', 'module_info', 'date', '', 'text', '', 'decimal', 'made'),
  ('auto_focus.verdict', 'auto_focus', 'verdict', '', 'text', '', 'decimal', 'auto focus verdict'),
  ('auto_focus.stroke', 'auto_focus', 'stroke', '', 'integer', '', 'decimal', 'stroke');
CREATE INDEX history_run_started ON history_run (started_us);
CREATE INDEX history_module_checked ON history_module (checked_us, run_id, ordinal);
CREATE INDEX history_module_sha256 ON history_module (sha256);
INSERT INTO history_run (id, started_us, ended_us, host, command, limits_path, limits_sha256,
                         tool_version, library_path, library_build_id, modules)
  VALUES (1, 1700000000000000, 1700000003000000, 'bench-1', 'check', 'limits.json',
          '44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a', '0.9.0',
          '/usr/lib/libzorbel_s5k3l8_vorn_eeprom.so', 'cafe', 2);
INSERT INTO history_module VALUES
  (1, 0, 1700000001000000, 'lot/m1.bin', 'lot', 4954,
   'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'ok', 0, 1,
   'valid', 17, 34, '2023-11-14', 'valid', 440),
  (1, 1, 1700000002000000, 'lot/m2.bin', 'lot', 4954,
   'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb', 'fail', 4, 0,
   'valid', 17, 34, '2023-11-14', 'corrupt', NULL);
INSERT INTO history_rule VALUES (1, 1, 0, 'auto_focus.required', 'corrupt', NULL, 'valid');
