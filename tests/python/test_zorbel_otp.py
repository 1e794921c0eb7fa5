# The package zorbel_otp against the tool it binds: the same verdicts, values and JSON
# on the sample dumps and a seeded random lot, its exceptions, dumps given as bytes, a
# 32-bit ARM build, threads that judge at once, and an installed tree.
import csv
import json
import math
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import threading

import numpy
import pandas
import pytest

import zorbel_otp

LOG_TAG = "zorbel"
STATUS_PROPERTY = "persist.camera.otp.main.status"
MASK_PROPERTY = "persist.camera.otp.main.status.value"
# The user a child drops to where the tests run as root, whom file modes bind.
UNPRIVILEGED_UID = 65534


def float_bits(value):
    """A float as the bit pattern of its double, so that equal means the same bits."""
    return "f" + struct.pack(">d", value).hex()


def canonical(value, roots=()):
    """A JSON value with every float as its bits ({"bits", "value"} by its bits) and
    each device root in a text as <root>."""
    if isinstance(value, dict):
        if set(value) == {"bits", "value"} and isinstance(value["bits"], str):
            bits = int(value["bits"], 16)
            if len(value["bits"]) > 10:
                return float_bits(struct.unpack(">d", bits.to_bytes(8, "big"))[0])
            return float_bits(struct.unpack(">f", bits.to_bytes(4, "big"))[0])
        return {k: canonical(v, roots) for k, v in value.items()}
    if isinstance(value, list):
        return [canonical(v, roots) for v in value]
    if isinstance(value, float):
        return float_bits(value)
    if isinstance(value, str):
        for root in roots:
            value = value.replace(str(root), "<root>")
    return value


def cell_matches(value, text):
    """Whether a typed value is what the CSV's cell shows: a float at six decimals or
    nine significant digits, as its field's base says; an int in decimal or hex."""
    if value is None:
        return text == ""
    if isinstance(value, bool):
        return text == ("yes" if value else "no")
    if isinstance(value, int):
        return int(text, 0) == value
    if isinstance(value, float):
        if math.isnan(value):
            return text == "nan"
        if math.isinf(value):
            return text == ("inf" if value > 0 else "-inf")
        return text in ("%.6f" % value, "%.9g" % value)
    return text == value


def tool_json(tool, inputs, root):
    run = subprocess.run([str(tool), "inspect", "--json", "--device-root", str(root),
                          *map(str, inputs)], capture_output=True, check=False)
    assert run.returncode in (0, 1), run.stderr
    return json.loads(run.stdout)["dumps"]


def tool_csv(tool, inputs, limits, folder):
    out = folder / "lot.csv"
    run = subprocess.run([str(tool), "check", "--quiet", "--csv", str(out), "--limits",
                          str(limits), *map(str, inputs)], capture_output=True, check=False)
    assert run.returncode in (0, 1), run.stderr
    with open(out, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


@pytest.fixture(params=["samples", "random"])
def lot(request, samples, random_lot):
    return samples if request.param == "samples" else random_lot


class TestAgreesWithTheTool:
    def test_to_dict_is_the_json_documents_dump(self, tool, lot, tmp_path):
        tool_root, module_root = tmp_path / "tool", tmp_path / "module"
        tool_root.mkdir()
        module_root.mkdir()
        expected = tool_json(tool, [lot], tool_root)
        dumps = zorbel_otp.inspect(lot, device_root=module_root)
        assert [d.path for d in dumps] == [e["dump"] for e in expected]
        for d, e in zip(dumps, expected):
            assert canonical(d.to_dict(), [module_root]) == canonical(e, [tool_root]), d.path

    def test_values_and_frame_are_the_csv_row(self, tool, lot, limits_file, tmp_path):
        header, rows = tool_csv(tool, [lot], limits_file, tmp_path)
        dumps = list(zorbel_otp.check(lot, limits=limits_file))
        assert len(dumps) == len(rows)
        value_columns = list(dumps[0].values)
        assert value_columns == header[2:2 + len(value_columns)]
        for d, row in zip(dumps, rows):
            cells = dict(zip(header, row))
            assert d.path == cells["path"]
            mismatched = [c for c, v in d.values.items() if not cell_matches(v, cells[c])]
            assert mismatched == [], d.path
            assert cell_matches(d.status, cells["published"]), d.path
            assert cell_matches(d.mask, cells["error_mask"]), d.path
            assert d.passed == (cells["limits"] == "pass")
            assert "; ".join(b.text for b in d.broken_rules) == cells["broken_rules"]

        frame = zorbel_otp.frame(lot, limits=limits_file)
        assert list(frame.columns) == header[:-1] + ["input_error"]
        for (_, typed), row in zip(frame.iterrows(), rows):
            cells = [None if v is None or v is pandas.NA or (t == "" and v != v)
                     else v.item() if isinstance(v, numpy.generic) else v
                     for v, t in zip(typed, row)]
            assert [c for c, v, t in zip(frame.columns, cells, row)
                    if not cell_matches(v, t)] == [], row[0]


class TestDump:
    def test_a_sound_module(self, samples):
        d = zorbel_otp.inspect(samples / "valid.bin")
        assert (d.status, d.mask) == ("ok", 0)
        assert set(d.blocks.values()) == {"valid"}
        assert d.properties == [(STATUS_PROPERTY, "ok")]
        assert d.log[0] == (
            6, LOG_TAG, "<SENSOR><ERROR> s5k3l8_vorn_eeprom_format_calibration_data: 28: Enter\n")
        assert d.values["module_info.module_id"] == 0x11
        assert d.values["module_info.date"] == "2024-05-17"
        assert float_bits(d.values["white_balance.r_gr"]) == float_bits(
            d.to_dict()["white_balance"]["r_gr"])
        assert len(d.export) == d.to_dict()["export"]["size"] == 2048

    def test_meshes_are_the_records_arrays(self, samples):
        d = zorbel_otp.inspect(samples / "valid.bin")
        record = d.to_dict()
        assert d.lens_shading.dtype == numpy.float32
        assert d.lens_shading.shape == (4, 13, 17)
        for channel, name in enumerate(["r", "gr", "gb", "b"]):
            cells = numpy.array(record["lens_shading"][name]["cells"], dtype=numpy.float32).reshape(13, 17)
            assert d.lens_shading[channel].tobytes() == cells.tobytes()
        assert d.pdaf_gain.dtype == numpy.uint16
        assert d.pdaf_gain.shape == (2, 13, 17)
        for side, name in enumerate(["left", "right"]):
            cells = numpy.array(record["pdaf"][name]["cells"], dtype=numpy.uint16).reshape(13, 17)
            assert d.pdaf_gain[side].tolist() == cells.tolist()
        assert d.pdccc.dtype == numpy.int16
        assert d.pdccc.tolist() == record["pdaf"]["pdccc"]["coefficients"]

    def test_a_bad_dump_is_a_verdict(self):
        d = zorbel_otp.inspect(b"\x01" * 10)
        assert (d.path, d.status, d.mask) == ("<bytes 0>", "fail", 63)
        assert d.blocks["module_info"] == "corrupt"
        assert d.blocks["pdaf"] == "not in the dump"
        assert d.properties == [(STATUS_PROPERTY, "fail"), (MASK_PROPERTY, "63")]
        assert (d.lens_shading, d.pdaf_gain, d.pdccc) == (None, None, None)
        assert d.values["module_info.module_id"] is None

    def test_a_list_of_bytes_is_judged_as_the_files(self, samples, tmp_path):
        files = [samples / "valid.bin", samples / "corrupt_wb.bin", samples / "short.bin"]
        roots = [tmp_path / "files", tmp_path / "bytes"]
        for root in roots:
            root.mkdir()
        from_files = zorbel_otp.inspect(files, device_root=roots[0])
        from_bytes = zorbel_otp.inspect([f.read_bytes() for f in files], device_root=roots[1])
        assert [d.path for d in from_bytes] == ["<bytes 0>", "<bytes 1>", "<bytes 2>"]
        for f, b in zip(from_files, from_bytes):
            expected = f.to_dict()
            got = b.to_dict()
            assert got.pop("dump") == b.path
            expected.pop("dump")
            assert canonical(got, roots[1:]) == canonical(expected, roots[:1]), f.path
            assert b.export == f.export

    def test_paths_and_bytes_keep_their_order(self, samples):
        valid = samples / "valid.bin"
        dumps = zorbel_otp.inspect([valid, b"\x01" * 10, str(samples / "erased.bin")])
        assert [(d.path, d.status) for d in dumps] == [
            (str(valid), "ok"), ("<bytes 1>", "fail"), (str(samples / "erased.bin"), "fail")]

    def test_an_arm_build_judges_as_the_workstations(self, samples, arm_library):
        files = sorted(samples.glob("*.bin"))
        native = zorbel_otp.inspect(files)
        arm = zorbel_otp.inspect(files, library=arm_library)
        for n, a in zip(native, arm):
            assert a.to_dict()["library_build"] == "32-bit ARM, under qemu-arm"
            expected, got = n.to_dict(), a.to_dict()
            for d in (expected, got):
                del d["library_build"]
                d["export"].pop("path", None)
            assert canonical(got) == canonical(expected), n.path
            assert a.export == n.export


class TestErrors:
    def test_a_missing_input(self, tmp_path):
        missing = tmp_path / "none.bin"
        with pytest.raises(FileNotFoundError) as inspected:
            zorbel_otp.inspect(missing)
        assert inspected.value.filename == str(missing)
        with pytest.raises(FileNotFoundError) as checked:
            list(zorbel_otp.check([missing], limits=None))
        assert checked.value.filename == str(missing)

    def test_an_unreadable_input(self, samples):
        # A child of its own, dropped to an unprivileged user where the tests run as root.
        folder = pathlib.Path(tempfile.mkdtemp())
        try:
            folder.chmod(0o755)
            locked = folder / "locked.bin"
            shutil.copyfile(samples / "valid.bin", locked)
            locked.chmod(0)
            script = ("import sys, zorbel_otp\n"
                      "try:\n"
                      "    zorbel_otp.inspect(sys.argv[1])\n"
                      "except PermissionError as e:\n"
                      "    print(e.filename)\n")
            drop = (lambda: os.setuid(UNPRIVILEGED_UID)) if os.geteuid() == 0 else None
            run = subprocess.run([sys.executable, "-c", script, str(locked)],
                                 env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)},
                                 preexec_fn=drop, capture_output=True, text=True, check=False)
            assert (run.returncode, run.stdout, run.stderr) == (0, f"{locked}\n", "")
        finally:
            shutil.rmtree(folder)

    @pytest.mark.parametrize("limits, message", [
        ({"white_balance": {"golden_prcent": 5}}, "white_balance.golden_prcent: unknown key"),
        ({"rules": {}}, "rules: unknown key"),
    ])
    def test_a_bad_limits_file_names_the_key(self, samples, tmp_path, limits, message):
        with pytest.raises(ValueError) as given:
            zorbel_otp.check(samples, limits=limits)
        assert str(given.value) == message
        written = tmp_path / "limits.json"
        written.write_text(json.dumps(limits))
        with pytest.raises(ValueError) as read:
            zorbel_otp.check(samples, limits=written)
        assert message in str(read.value)

    @pytest.mark.parametrize("source, kind", [([["a.bin"]], "list"), ([7], "int")])
    def test_a_source_that_is_no_dump(self, source, kind):
        with pytest.raises(TypeError) as raised:
            zorbel_otp.inspect(source)
        assert str(raised.value) == f"a dump is given as a path or as bytes, not as {kind}"

    def test_a_library_that_does_not_load(self, samples, tmp_path):
        not_a_library = tmp_path / "lib.so"
        not_a_library.write_text("not a library\n" * 100)
        with pytest.raises(zorbel_otp.LibraryError) as raised:
            zorbel_otp.inspect(samples / "valid.bin", library=not_a_library)
        assert str(raised.value) == f"cannot load the library: {not_a_library}: invalid ELF header"

    def test_kept_input_errors(self, tmp_path, samples):
        missing = tmp_path / "none.bin"
        dumps = zorbel_otp.inspect([samples / "valid.bin", missing], errors="keep")
        assert [d.input_error is None for d in dumps] == [True, False]
        row = zorbel_otp.frame([missing]).iloc[0]
        assert row["path"] == str(missing)
        assert row["input_error"] == dumps[1].input_error


def test_threads_judge_at_once(samples, random_lot):
    """While one thread's long call runs the library, another's short calls finish: the
    interpreter's lock is let go for the run. Held, not one would end before it."""
    long_ended = threading.Event()
    started = threading.Event()

    def long_call():
        started.set()
        zorbel_otp.inspect([random_lot] * 4)
        long_ended.set()

    worker = threading.Thread(target=long_call)
    worker.start()
    started.wait()
    short_calls = 0
    while not long_ended.is_set():
        zorbel_otp.inspect(samples / "valid.bin")
        short_calls += 1 if not long_ended.is_set() else 0
    worker.join()
    assert short_calls >= 20


def test_an_installed_tree_imports(build, samples, tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix)],
                   capture_output=True, check=True)
    packages = prefix / "lib" / "python3" / "dist-packages"
    assert sorted(p.name for p in (packages / "zorbel_otp").iterdir() if p.suffix != ".so") == [
        "__init__.py", "__init__.pyi", "py.typed"]
    script = ("import sys, zorbel_otp\n"
              "d = zorbel_otp.inspect(sys.argv[1])\n"
              "print(zorbel_otp.__file__, d.status, d.lens_shading.shape)\n")
    run = subprocess.run([sys.executable, "-c", script, str(samples / "valid.bin")],
                         env={**os.environ, "PYTHONPATH": str(packages)}, cwd=tmp_path,
                         capture_output=True, text=True, check=False)
    assert (run.stdout, run.stderr) == (
        f"{packages / 'zorbel_otp' / '__init__.py'} ok (4, 13, 17)\n", "")


def test_the_guides_station_script_runs(build, tmp_path):
    """docs/python.md's script, on this build's samples: it judges, checks, keeps the
    frame and draws the mesh."""
    guide = (pathlib.Path(__file__).resolve().parents[2] / "docs" / "python.md").read_text()
    script = guide.split("```python\n", 1)[1].split("```\n", 1)[0]
    script = script.replace('"build/release/', f'"{build}/').replace(
        '"samples/limits.json"', f'"{build.parents[1] / "samples" / "limits.json"}"')
    run = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True,
                         text=True, env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)},
                         check=False)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines()[:2] == [f"{build}/samples/lot/m04_wb_drift.bin ok mask 0x00",
                                           "  module_info: valid"]
    assert "limits: fail\n  white_balance.r_gr_golden 7.15533% (at most 5%)\n" in run.stdout
    assert "{'fail': 9, 'pass': 3}\n" in run.stdout
    assert (tmp_path / "station-out" / "lens_shading_r.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert (tmp_path / "station-out" / "lot.csv").read_text().startswith("path,size,")
