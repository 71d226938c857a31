"""The module gives the command line's numbers bit for bit: every data set file of the worked
cases and the examples, refined in each mode by torvanew --json and by torvanew.refine, with
every number of the JSON compared with the Result's attributes by its bits. A file the command
line cannot refine raises ValueError with its line from standard error."""
import hashlib
import json
import math
import re
import struct
import subprocess

import numpy as np
import pytest

import torvanew

MODES = [
    ("average", None),
    ("auto", None),
    ("none", None),
    ("zero,displacement,transparency,flat", None),
    ("displacement", None),
    (None, "zero=0.01,displacement=-0.02,mu=5,thickness=0.3,slit=1"),
]


def datasetfiles(source):
    """Every data set file of the worked cases and the examples, one of each content."""
    seen, files = set(), []
    for root in (source / "tests" / "e2e" / "cases", source / "examples"):
        for path in sorted(root.rglob("*")):
            if path.suffix.lower() == ".tva" and path.is_file():
                digest = hashlib.sha256(path.read_bytes()).digest()
                if digest not in seen:
                    seen.add(digest)
                    files.append(path)
    return files


def cell(values, held=True):
    out = {}
    for name, v in values.items():
        out[name] = {"value": v.value, "esd": v.esd}
        if held:
            out[name]["held"] = v.held
        out[name]["undetermined"] = v.undetermined
    return out


def correlation(cov):
    """As the JSON forms it: the square roots apart, 0 for a parameter without variance."""
    m = len(cov)
    out = []
    for i in range(m):
        row = []
        for j in range(m):
            ci, cj = cov[i][i], cov[j][j]
            row.append(1.0 if i == j else cov[i][j] / math.sqrt(ci) / math.sqrt(cj) if ci > 0 and cj > 0 else 0.0)
        out.append(row)
    return out


def asjson(r):
    """The JSON object of a Result, built from its attributes alone."""
    o = {"file": r.file, "title": r.title,
         "system": {"code": r.system, "name": r.system_name, "setting": r.setting},
         "wavelength": r.wavelength, "lines": r.line_count, "freedom": r.freedom, "mode": r.mode,
         "unstable": r.unstable,
         "ftest": [{"terms": list(s.terms), "chisq": s.chisq, "chisq_fewer": s.chisq_fewer,
                    "freedom": s.freedom, "f": s.f, "probability": s.probability, "kept": s.kept}
                   for s in r.ftest],
         "parameters": r.parameters,
         "parameter_values": r.parameter_values.tolist(),
         "covariance": r.covariance.tolist(),
         "correlation": correlation(r.covariance.tolist()),
         "cell": cell(r.cell), "exact_fit": r.exact_fit}
    if r.mode == "averaged":
        o["subsets"] = [{"terms": list(s.terms), "chisq": s.chisq, "aicc": s.aicc, "weight": s.weight,
                         "freedom": s.freedom, "admissible": s.admissible,
                         "reason": None if s.admissible else s.reason,
                         "cell": None if s.cell is None else cell(s.cell, held=False)} for s in r.subsets]
        o["importance"] = r.importance
        top = r.subsets[r.top_subset]
        o["top_subset"] = {"terms": list(top.terms), "weight": top.weight, "determined": r.determined}
    terms = {}
    for name, t in r.terms.items():
        terms[name] = {"refined": t.refined, "known": t.known, "value": t.value, "esd": t.esd,
                       "undetermined": t.undetermined, "unit": t.unit}
    if r.terms["transparency"].known:
        terms["transparency"]["thickness"] = r.known_thickness
    if r.flat_coefficient is not None:
        terms["flat_specimen"]["coefficient"], terms["flat_specimen"]["coefficient_esd"] = r.flat_coefficient
    o["terms"] = terms
    o["rms_two_theta"] = r.rms_two_theta
    o["chisq_per_freedom"] = r.chisq_per_freedom
    lines = r.lines
    keys = ["h", "k", "l", "two_theta_obs", "two_theta_corrected", "two_theta_calc", "d_obs", "d_calc",
            "leverage", "rstudent", "outlier", "high_leverage"]
    reflections = []
    for i in range(r.line_count):
        x = {k: lines[k][i].item() for k in keys}
        d = r.deletions.get(i)
        x["deletion"] = None if d is None else (
            {"refined": True, "cell": cell(d.cell, held=False), "shift_in_esd": d.shift_in_esd}
            if d.refined else {"refined": False})
        reflections.append(x)
    o["reflections"] = reflections
    o["warnings"] = [{"kind": k, "message": m} for k, m in r.warnings]
    return o


def differences(want, got, where=""):
    """Where two JSON-shaped values differ; numbers by their bits (a non-finite one is null)."""
    if isinstance(want, dict) and isinstance(got, dict):
        if set(want) != set(got):
            return [f"{where}: keys {sorted(set(want) ^ set(got))}"]
        return [d for k in want for d in differences(want[k], got[k], f"{where}.{k}")]
    if isinstance(want, list) and isinstance(got, list):
        if len(want) != len(got):
            return [f"{where}: {len(want)} items, {len(got)}"]
        return [d for i, (a, b) in enumerate(zip(want, got)) for d in differences(a, b, f"{where}[{i}]")]
    if isinstance(want, float) and not math.isfinite(want):
        want = None
    if isinstance(got, float) and not math.isfinite(got):
        got = None
    if isinstance(want, float) and isinstance(got, (int, float)) and not isinstance(got, bool):
        if re.search(r"\.ftest\[\d+\]\.(f|probability)$", where):
            # The F-test's single-precision values: the JSON's shortest text of the float.
            return [] if struct.pack("<f", want) == struct.pack("<f", float(got)) else [f"{where}: {want!r} {got!r}"]
        return [] if struct.pack("<d", want) == struct.pack("<d", float(got)) else [f"{where}: {want!r} {got!r}"]
    if type(want) is not type(got) or want != got:
        return [f"{where}: {want!r} {got!r}"]
    return []


def commandline(torvanew_bin, tmp_path, files, terms, known):
    args = [str(torvanew_bin)]
    if terms is not None:
        args += ["--terms", terms]
    if known is not None:
        args += ["--known", known]
    out = tmp_path / "out.json"
    run = subprocess.run(args + ["--json", str(out), "--"] + [str(f) for f in files],
                         capture_output=True, check=False)
    assert run.returncode in (0, 1), run.stderr
    # parse_int: every number becomes a double, as the module holds it
    # A data set refined with a parameter left undetermined is said too; its outcome carries it.
    said = [line for line in run.stderr.decode().splitlines()
            if not line.endswith(": refined, but the lines do not determine every parameter (see its warning)")]
    return json.loads(out.read_text(encoding="utf-8"), parse_int=float)["data_sets"], said


@pytest.mark.parametrize("terms,known", MODES, ids=[t or "known" for t, _ in MODES])
def test_every_number_is_the_command_lines(source, torvanew_bin, tmp_path, terms, known):
    files = datasetfiles(source)
    assert len(files) > 50
    documents, complaints = commandline(torvanew_bin, tmp_path, files, terms, known)
    complaints = iter(complaints)
    refined = failed = 0
    for path, want in zip(files, documents, strict=True):
        try:
            [data] = torvanew.read(str(path))
            result = torvanew.refine(data, terms=terms, known=known)
        except ValueError as e:
            assert "error" in want, f"{path}: {e}"
            assert "torvanew: " + str(e) == next(complaints)  # the program names itself first
            failed += 1
            continue
        assert "error" not in want, f"{path}: refined, the command line says {want['error']}"
        assert differences(want, asjson(result)) == [], path
        assert json.loads(result.to_json(), parse_int=float)["data_sets"] == [want]
        refined += 1
    assert next(complaints, None) is None
    # Both sides of the comparison are exercised in every mode.
    assert refined > 30 and failed > 0


def test_arrays_built_in_python_refine_to_the_same_bits(source):
    """A data set built from numpy arrays of a file's values is refined as the file is."""
    for path in sorted((source / "examples").glob("*.TVA")):
        [d] = torvanew.read(path)
        built = torvanew.DataSet(d.hkl, d.two_theta, d.wavelength, d.system, cell=d.cell,
                                 radius=d.radius, sigma=d.sigma, title=d.title)
        for terms in ("average", "auto", ["zero", "flat"]):
            want = asjson(torvanew.refine(d, terms))
            got = asjson(torvanew.refine(built, terms))
            want["file"] = ""
            assert differences(want, got) == [], (path, terms)


@pytest.mark.parametrize("name", ["TORVA", "CORUNDUM", "LAB6", "STISHOV"])
def test_texts_are_the_command_lines(source, torvanew_bin, tmp_path, name):
    """to_json, to_cif and str() give the bytes of --json, --cif and the console block."""
    path = source / "examples" / f"{name}.TVA"
    for terms in ("average", "auto"):
        run = subprocess.run([str(torvanew_bin), "--terms", terms, "--json", str(tmp_path / "a.json"),
                              "--cif", str(tmp_path / "a.cif"), str(path)], capture_output=True, check=True)
        [data] = torvanew.read(str(path))
        result = torvanew.refine(data, terms)
        assert result.to_json() == (tmp_path / "a.json").read_text(encoding="utf-8")
        assert result.to_cif() == (tmp_path / "a.cif").read_text(encoding="utf-8")
        assert str(result) == run.stdout.decode()
