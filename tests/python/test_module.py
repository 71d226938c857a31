"""Input from numpy and Python values, the errors raised with their messages, and the Result's
parts that the JSON comparison does not reach (quote, repr, lines as arrays)."""
import errno
import pathlib
import subprocess
import threading
from decimal import Decimal, ROUND_HALF_UP

import numpy as np
import pytest

import torvanew

# The halite lines of examples/TORVA.TVA, typed again here.
HKL = [(1, 1, 1), (2, 0, 0), (2, 2, 0), (3, 1, 1), (2, 2, 2), (4, 0, 0), (4, 2, 0), (4, 2, 2),
       (4, 4, 0), (4, 4, 2), (6, 2, 0), (6, 2, 2)]
TWO_THETA = [27.3473, 31.6868, 45.4307, 53.8489, 56.4533, 66.2126, 75.268, 83.9582, 101.1383,
             110.0194, 119.4398, 129.8396]


def halite_typed(hkl=HKL, two_theta=TWO_THETA, **kw):
    kw.setdefault("cell", (5.64, 5.64, 5.64, 90, 90, 90))
    return torvanew.DataSet(hkl, two_theta, 1.54056, 7, radius=240, **kw)


def bits(result):
    return result.to_json()


def rule_of_19(value, esd):
    """value(esd) worked out with decimal: two esd digits when they are 10 to 19, else one; the
    value rounded half away from zero to the esd's last place."""
    e = Decimal(repr(esd))
    lead = e.adjusted()
    place = lead - 1
    digits = e.scaleb(-place).quantize(Decimal(1), ROUND_HALF_UP)
    if digits == 100:
        digits, place = Decimal(10), place + 1
    elif not 10 <= digits <= 19:
        place = lead
        digits = e.scaleb(-place).quantize(Decimal(1), ROUND_HALF_UP)
        if digits == 10:
            digits, place = Decimal(1), place + 1
    units = Decimal(repr(value)).scaleb(-place).quantize(Decimal(1), ROUND_HALF_UP)
    if place >= 0:
        return "%d(%d)" % (int(units) * 10 ** place, int(digits) * 10 ** place)
    return "%s(%d)" % (format(units.scaleb(place), "f"), digits)


def test_the_typed_lines_are_the_files_data_set(halite):
    typed = halite_typed(title=halite.title)
    assert typed.file == "" and len(typed) == len(halite) == 12
    for terms in ("average", "auto"):
        want = bits(torvanew.refine(halite, terms)).replace('"file": "%s"' % halite.file, '"file": ""')
        assert bits(torvanew.refine(typed, terms)) == want


@pytest.mark.parametrize("hkl,two_theta", [
    (np.array(HKL, dtype=np.int8), np.array(TWO_THETA)),
    (np.array(HKL, dtype=np.int16), np.array(TWO_THETA)),
    (np.array(HKL, dtype=np.uint8), np.array(TWO_THETA)),
    (np.array(HKL, dtype=np.int64), np.array(TWO_THETA)),
    (np.array(HKL, dtype=np.float64), np.array(TWO_THETA)),       # whole floats, as pandas gives them
    (np.array(HKL, dtype=np.float32), np.array(TWO_THETA).tolist()),
    (HKL, tuple(TWO_THETA)),                                      # plain lists and tuples
    (np.asfortranarray(np.array(HKL)), np.array(TWO_THETA)[::-1][::-1]),  # any memory layout
    (np.repeat(HKL, 2, axis=0)[::2], np.repeat(TWO_THETA, 2)[::2]),  # strided views
], ids=["int8", "int16", "uint8", "int64", "float64", "float32", "lists", "fortran", "strided"])
def test_every_dtype_of_indices_gives_the_same_refinement(hkl, two_theta):
    want = bits(torvanew.refine(halite_typed()))
    assert bits(torvanew.refine(halite_typed(hkl, two_theta))) == want


def test_float32_angles_are_taken_at_their_own_value():
    """float32 angles are widened exactly: the refinement is that of their float64 values."""
    f32 = np.array(TWO_THETA, dtype=np.float32)
    got = torvanew.refine(halite_typed(two_theta=f32))
    assert bits(got) == bits(torvanew.refine(halite_typed(two_theta=f32.astype(np.float64).tolist())))
    assert got.lines["two_theta_obs"].tolist() == f32.astype(np.float64).tolist()
    # float32 rounding moves the angles by up to 4e-6 degrees: the cell stays within its esd.
    assert abs(got.cell["a"].value - torvanew.refine(halite_typed()).cell["a"].value) < got.cell["a"].esd


def test_lines_are_numpy_arrays_of_the_table(halite):
    r = torvanew.refine(halite, terms="auto")
    lines = r.lines
    assert [lines[k].dtype for k in ("h", "k", "l")] == [np.dtype(np.int32)] * 3
    for k in ("two_theta_obs", "two_theta_corrected", "two_theta_calc", "d_obs", "d_calc", "leverage", "rstudent"):
        assert lines[k].dtype == np.float64 and lines[k].shape == (12,), k
    assert lines["outlier"].dtype == np.bool_ and lines["high_leverage"].dtype == np.bool_
    np.testing.assert_array_equal(np.column_stack([lines["h"], lines["k"], lines["l"]]), HKL)
    # Bragg's law from the refined cell, worked here: d = a / sqrt(h^2 + k^2 + l^2).
    a = r.cell["a"].value
    d = a / np.sqrt((np.array(HKL) ** 2).sum(axis=1))
    np.testing.assert_allclose(lines["d_calc"], d, rtol=1e-12)
    np.testing.assert_allclose(lines["two_theta_calc"], 2 * np.degrees(np.arcsin(1.54056 / (2 * d))), rtol=1e-12)
    # The leverages of a linear fit sum to its parameter count M.
    assert abs(lines["leverage"].sum() - len(r.parameters)) < 1e-9
    assert r.parameters == ["dA", "displacement"]
    assert r.covariance.shape == (2, 2) and np.all(np.linalg.eigvalsh(r.covariance) > 0)
    # 4 0 0 stands out (t = 3.50) but stays below the Bonferroni bound for the largest of 12 t's
    # at 9 degrees of freedom (scipy: t.ppf(1 - 0.05 / 24, 9) = 3.81): no line is flagged or warned of.
    assert 3.4 < lines["rstudent"][5] < 3.6 and np.all(np.abs(lines["rstudent"]) < 3.81)
    assert not lines["outlier"].any() and not lines["high_leverage"].any()
    assert list(r.deletions) == [] and r.warnings == []


def test_quote_is_value_esd_by_the_rule_of_19(source):
    quoted = 0
    for path in sorted((source / "examples").glob("*.TVA")):
        for terms in ("average", "auto", "none"):
            r = torvanew.refine(torvanew.read(path)[0], terms)
            for name, v in r.cell.items():
                if not v.held and v.esd > 0:
                    assert r.quote(name) == rule_of_19(v.value, v.esd), (path, name, v)
                    quoted += 1
    assert quoted > 20
    r = torvanew.refine(halite_typed(), "auto")
    assert r.quote("a") == "5.64122(7)" and r.quote("V") == r.quote("volume")
    assert r.quote("b") == "5.64122" and r.quote("alpha") == "90"


def test_quote_of_what_is_no_cell_parameter():
    with pytest.raises(ValueError, match=r"quote: no cell parameter 'x' \(a, b, c, alpha, beta, gamma, volume\)"):
        torvanew.refine(halite_typed()).quote("x")


def test_lines_that_fit_no_cell_of_the_system_warn():
    """The halite lines called tetragonal with a cell far off fit; called cubic with their cell they do not warn."""
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        halite_typed()
    scrambled = [TWO_THETA[(i * 5) % 12] for i in range(12)]
    with pytest.warns(UserWarning, match="the lines fit no cubic cell"):
        halite_typed(two_theta=scrambled)


def test_system_by_name_or_code_and_the_default_trial_cell():
    want = torvanew.refine(halite_typed(), "auto")
    by_name = torvanew.refine(torvanew.DataSet(HKL, TWO_THETA, 1.54056, "Cubic", cell=(5.64,) * 3 + (90,) * 3, radius=240), "auto")
    assert bits(by_name) == bits(want)
    # No trial cell: one fitted to the lines. The fit is linear in the quadratic form: the same
    # cell to rounding.
    formed = torvanew.DataSet(HKL, TWO_THETA, 1.54056, 7, radius=240)
    assert formed.cell[0] == pytest.approx(5.6412, abs=1e-3) and formed.cell[3:] == pytest.approx((90, 90, 90))
    assert len(formed.notes) == 1 and formed.notes[0].startswith("no trial cell given: formed from the lines")
    untried = torvanew.refine(formed, "auto")
    for name in ("a", "volume"):
        assert untried.cell[name].value == pytest.approx(want.cell[name].value, rel=1e-12)
        assert untried.cell[name].esd == pytest.approx(want.cell[name].esd, rel=1e-6)
    assert untried.quote("a") == want.quote("a")


def test_repr_and_help_say_what_they_hold(halite):
    r = torvanew.refine(halite)
    assert repr(r) == ("<torvanew.Result 'NaCl (halite), measured, Cu Ka1, Bragg-Brentano R = 240 mm': averaged, "
                       "cubic, a = 5.64130(10), V = 179.53(1), 12 lines>")
    assert repr(halite) == ("<torvanew.DataSet 'NaCl (halite), measured, Cu Ka1, Bragg-Brentano R = 240 mm': cubic, "
                            "12 lines, from " + halite.file + ">")
    for name in ("terms", "known", "sigma", "reject_outliers", "exclude", "level"):
        assert name in torvanew.refine.__doc__
    assert "threads" in torvanew.refine_many.__doc__ and "hkl" in torvanew.DataSet.__init__.__doc__


@pytest.mark.parametrize("kwargs,error,message", [
    ({"hkl": [(1, 1)]}, ValueError, "hkl: an array of N rows of h, k, l expected"),
    ({"hkl": [(1, 1, 1.5)] + HKL[1:]}, ValueError, "hkl: index 1.5 is not a whole number of int range"),
    ({"hkl": np.array([(1, 1, 2**40)] + HKL[1:])}, ValueError, "hkl: index 1099511627776 out of range"),
    # Unsigned indices past 2**63 are no negative ones: 2**64 - 1 is not -1.
    ({"hkl": np.array([(1, 1, 2**64 - 1)] + HKL[1:], dtype=np.uint64)}, ValueError,
     "hkl: index 18446744073709551615 out of range"),
    ({"hkl": np.array([(1, 2**63, 1)] + HKL[1:], dtype=np.uint64)}, ValueError,
     "hkl: index 9223372036854775808 out of range"),
    ({"hkl": np.array(HKL, dtype=bool)}, TypeError, "hkl: indices must be integers (got dtype bool)"),
    ({"two_theta": TWO_THETA[:-1]}, ValueError, "two_theta: 12 values expected, one per line of hkl"),
    ({"two_theta": ["a"] * 12}, TypeError, "two_theta: numbers expected"),
    ({"cell": (5.64, 90)}, ValueError, "cell: 6 values expected"),
    ({"sigma": [0.1]}, ValueError, "sigma: 12 values expected"),
    # Completed as the command line completes a line list: the line at fault counted from 0.
    ({"hkl": HKL[:3] + [(0, 0, 0)] + HKL[4:]}, ValueError, "line 3: a line with the indices 0 0 0"),
    ({"two_theta": TWO_THETA[:11] + [180.0]}, ValueError, "line 11: two-theta = 180 degrees is not inside 0 to 180"),
])
def test_bad_input_names_the_argument(kwargs, error, message):
    with pytest.raises(error) as e:
        halite_typed(**kwargs)
    assert str(e.value).startswith(message)


@pytest.mark.parametrize("index", [0.5, -2.5, 1e-05, 0.0001, 123456.789, 2147483648.0, -2147483648.0, 1e15 + 0.5,
                                   1e16, 1.5e300, 5e-324, float("nan"), float("inf"), float("-inf")])
def test_an_index_that_is_no_whole_number_is_named_as_python_writes_it(index):
    with pytest.raises(ValueError) as e:
        halite_typed(hkl=np.array([(1, 1, index)] + HKL[1:], dtype=float))
    assert str(e.value) == "hkl: index %r is not a whole number of int range" % index


def test_a_long_title_is_cut_between_characters():
    # 81 bytes in UTF-8: the 80 a data set holds end inside the last e acute, which goes whole.
    assert halite_typed(title="a" + "\u00e9" * 40).title == "a" + "\u00e9" * 39
    assert halite_typed(title="x" * 79 + "\u20ac").title == "x" * 79


def test_no_trial_cell_from_lines_that_do_not_fix_it():
    with pytest.raises(ValueError, match="^no trial cell given and none formed from the lines: .*; give --cell$"):
        torvanew.DataSet([(0, 0, 1), (0, 0, 2)], [20.0, 40.8], 1.54056, "hexagonal")


@pytest.mark.parametrize("system", [0, 8, "cubical", 7.0])
def test_a_system_that_is_none(system):
    with pytest.raises(ValueError, match=r"is no crystal system \(1 triclinic, 2 monoclinic, .* 7 cubic\)"):
        torvanew.DataSet(HKL, TWO_THETA, 1.54056, system)


def usage(torvanew_bin, tmp_path, *args):
    """The command line's usage error, without 'torvanew: --'."""
    run = subprocess.run([str(torvanew_bin), *args, str(tmp_path / "none.TVA")], capture_output=True)
    assert run.returncode == 2
    return run.stderr.decode().splitlines()[0].removeprefix("torvanew: --")


@pytest.mark.parametrize("kwargs,args", [
    ({"terms": "zero_shift"}, ["--terms", "zero_shift"]),
    ({"terms": ["zero", "zero"]}, ["--terms", "zero,zero"]),
    ({"known": {"zero": 0.1}, "terms": "auto"}, ["--known", "zero=0.1", "--terms", "auto"]),
    ({"known": "speed=3"}, ["--known", "speed=3"]),
    ({"known": {"zero": float("inf")}}, ["--known", "zero=inf"]),
])
def test_bad_options_raise_the_command_lines_message(torvanew_bin, tmp_path, kwargs, args):
    with pytest.raises(ValueError) as e:
        torvanew.refine(halite_typed(), **kwargs)
    assert str(e.value) == usage(torvanew_bin, tmp_path, *args)


@pytest.mark.parametrize("kwargs,args", [
    ({"sigma": True}, ["--sigma"]),
    ({"reject_outliers": True}, ["--reject-outliers"]),
    ({"exclude": [(2, 0, 0), (4, 0, 0)]}, ["--exclude", "2,0,0", "--exclude", "4,0,0"]),
    ({"terms": "auto", "level": 0.95}, ["--terms", "auto", "--level", "0.95"]),
])
def test_the_statistics_options_give_the_command_lines_text(torvanew_bin, tmp_path, kwargs, args):
    # The halite file's fifth values are its lines' sigma(2theta).
    path = pathlib.Path(__file__).resolve().parents[2] / "examples" / "TORVA.TVA"
    out = tmp_path / "o.json"
    run = subprocess.run([str(torvanew_bin), *args, "--json", str(out), str(path)], capture_output=True)
    assert run.returncode == 0, run.stderr
    [data] = torvanew.read(str(path))
    for result in (torvanew.refine(data, **kwargs), torvanew.refine_many([data], **kwargs)[0]):
        assert result.to_json() == out.read_text(encoding="utf-8")


@pytest.mark.parametrize("kwargs,message", [
    ({"reject_outliers": True, "terms": "auto"}, "^reject_outliers: "),
    ({"exclude": [3]}, "^exclude: "),
    ({"level": 1.5, "terms": "auto"}, "^level: "),
    ({"level": 0.95}, "^level: .*auto"),
])
def test_statistics_options_out_of_their_rules_are_refused(kwargs, message):
    with pytest.raises((ValueError, TypeError), match=message):
        torvanew.refine(halite_typed(), **kwargs)


def test_sigma_weighting_refuses_the_line_by_its_place_from_0():
    # As the constructor counts its lines: the fourth line, whose sigma is 0, is line 3.
    sigma = [0.0003] * 3 + [0.0] + [0.0003] * 8
    message = "line 3: --sigma: sigma(2theta) 0 is not a positive number"
    with pytest.raises(ValueError) as e:
        torvanew.refine(halite_typed(sigma=sigma), sigma=True)
    assert str(e.value) == message
    with pytest.raises(ValueError) as e:
        torvanew.refine_many([halite_typed(sigma=sigma)], sigma=True)
    assert str(e.value) == "data set 0: " + message


def test_known_corrections_as_a_dict_or_the_command_lines_text():
    text = torvanew.refine(halite_typed(), known="zero=0.01,mu=5,thickness=0.3")
    assert text.mode == "known" and text.terms["transparency"].known
    assert bits(torvanew.refine(halite_typed(), known={"zero": 0.01, "mu": 5, "thickness": 0.3})) == bits(text)
    assert bits(torvanew.refine(halite_typed(), known={"zero": 0.01, "mu": 5, "thickness": 0.3}, terms="none")) == bits(text)


def test_file_errors_are_os_errors(tmp_path):
    with pytest.raises(FileNotFoundError) as e:
        torvanew.read(tmp_path / "missing.TVA")
    assert e.value.errno == errno.ENOENT and e.value.filename == str(tmp_path / "missing.TVA")
    with pytest.raises(IsADirectoryError):
        torvanew.read(tmp_path)


@pytest.mark.parametrize("text", [
    "bad header\n1.5405929 abc\n7\n5.43 5.43 5.43 90 90 90\n1 1 1 28.4425 0\n",   # a word for the radius
    "t\n1.54 240\n7\n5.43 5.43 5.43 90 90 90\n1 1 1 28.4425 0\n2 2 0 47.3O20 0\n",  # a letter O for a 0
])
def test_faults_in_a_file_raise_the_command_lines_line(torvanew_bin, tmp_path, text):
    path = tmp_path / "bad.TVA"
    path.write_text(text)
    run = subprocess.run([str(torvanew_bin), str(path)], capture_output=True)
    assert run.returncode == 1
    with pytest.raises(ValueError) as e:
        torvanew.read(path)
    # The command line's line without the program's name before it.
    assert str(e.value) == run.stderr.decode().rstrip("\n").removeprefix("torvanew: ")


def writeset(path, hkl, two_theta):
    path.write_text("t\n1.54056 240\n7\n5.64 5.64 5.64 90 90 90\n" +
                    "".join("%d %d %d %r 0\n" % (*i, t) for i, t in zip(hkl, two_theta)))


def test_refusals_raise_the_command_lines_line(torvanew_bin, tmp_path):
    """Too few lines for the cell: the file's refusal and that of the same lines as arrays."""
    path = tmp_path / "set.TVA"
    writeset(path, HKL[:1], TWO_THETA[:1])
    run = subprocess.run([str(torvanew_bin), "--terms", "none", str(path)], capture_output=True)
    complaint = run.stderr.decode().rstrip("\n").removeprefix("torvanew: ")
    assert run.returncode == 1 and complaint.startswith(str(path) + ": data set refused: ")
    with pytest.raises(ValueError) as e:
        torvanew.refine(torvanew.read(path)[0], "none")
    assert str(e.value) == complaint
    with pytest.raises(ValueError) as e:
        torvanew.refine(halite_typed(HKL[:1], TWO_THETA[:1]), "none")
    assert str(e.value) == complaint.removeprefix(str(path) + ": ")


def test_more_lines_than_the_dialogs_300(torvanew_bin, tmp_path):
    """A file of 301 lines reads and refines as the command line reads and refines it; the same
    lines as arrays refine whole, since the library takes any number."""
    hkl = [HKL[i % 12] for i in range(301)]
    two_theta = [TWO_THETA[i % 12] for i in range(301)]
    path = tmp_path / "set.TVA"
    writeset(path, hkl, two_theta)
    run = subprocess.run([str(torvanew_bin), "--terms", "none", "--json", str(tmp_path / "a.json"), str(path)],
                         capture_output=True)
    if run.returncode == 1:
        with pytest.raises(ValueError) as e:
            torvanew.refine(torvanew.read(path)[0], "none")
        assert str(e.value) == run.stderr.decode().rstrip("\n").removeprefix("torvanew: ")
    else:
        assert torvanew.refine(torvanew.read(path)[0], "none").to_json() == (tmp_path / "a.json").read_text()
    assert torvanew.refine(halite_typed(hkl, two_theta), "none").line_count == 301


def test_ten_thousand_lines():
    """An orthorhombic cell's lines computed by Bragg's law here; an exact fit gives the cell back."""
    a, b, c, wavelength = 4.0, 5.0, 6.0, 0.3
    hkl = np.array([(h, k, l) for h in range(0, 30) for k in range(0, 30) for l in range(0, 30)
                    if (h, k, l) != (0, 0, 0)])
    d = 1 / np.sqrt((hkl[:, 0] / a) ** 2 + (hkl[:, 1] / b) ** 2 + (hkl[:, 2] / c) ** 2)
    keep = wavelength / (2 * d) < 0.98
    hkl, d = hkl[keep][:10000], d[keep][:10000]
    assert len(hkl) == 10000
    data = torvanew.DataSet(hkl, 2 * np.degrees(np.arcsin(wavelength / (2 * d))), wavelength, "orthorhombic",
                            cell=(a, b, c, 90, 90, 90), radius=240)
    r = torvanew.refine(data, "none")
    assert r.line_count == 10000 and r.lines["d_calc"].shape == (10000,)
    for name, want in (("a", a), ("b", b), ("c", c)):
        assert r.cell[name].value == pytest.approx(want, rel=1e-10)


def series(count):
    """count LaB6 patterns computed here: Bragg's law for a = 4.156826 A, a zero shift and seeded noise."""
    rng = np.random.default_rng(660)
    hkl = np.array([(1, 0, 0), (1, 1, 0), (1, 1, 1), (2, 0, 0), (2, 1, 0), (2, 1, 1), (2, 2, 0), (3, 0, 0),
                    (3, 1, 0), (3, 1, 1), (2, 2, 2), (3, 2, 0), (3, 2, 1), (4, 0, 0)])
    d = 4.156826 / np.sqrt((hkl ** 2).sum(axis=1))
    exact = 2 * np.degrees(np.arcsin(1.5405929 / (2 * d)))
    return [torvanew.DataSet(hkl, exact + 0.001 * (i % 10) + rng.normal(0, 0.002, len(hkl)), 1.5405929, 7,
                             cell=(4.15, 4.15, 4.15, 90, 90, 90), radius=240, title=f"pattern {i}")
            for i in range(count)]


def test_refine_many_is_refine_over_the_list():
    sets = series(1000)
    want = [bits(torvanew.refine(d)) for d in sets]
    assert [bits(r) for r in torvanew.refine_many(sets)] == want
    assert [bits(r) for r in torvanew.refine_many(sets, threads=3)] == want
    a = np.array([r.cell["a"].value for r in torvanew.refine_many(sets, terms="none")])
    assert abs(a.mean() - 4.156826) < 1e-3


def test_refine_many_reports_or_skips_what_fails():
    sets = series(20)
    sets[7] = halite_typed(hkl=HKL[:1], two_theta=TWO_THETA[:1])
    with pytest.raises(ValueError, match=r"^data set 7: data set refused: "):
        torvanew.refine_many(sets)
    results = torvanew.refine_many(sets, errors="none")
    assert [r is None for r in results] == [i == 7 for i in range(20)]
    with pytest.raises(TypeError):
        torvanew.refine_many([sets[0], "TORVA.TVA"])
    with pytest.raises(ValueError, match="errors: 'raise' or 'none'"):
        torvanew.refine_many(sets, errors="ignore")


def test_refine_many_lets_other_threads_run():
    sets = series(1000)
    count, stop = [0], threading.Event()

    def spin():
        while not stop.is_set():
            count[0] += 1

    t = threading.Thread(target=spin)
    t.start()
    try:
        before = count[0]
        torvanew.refine_many(sets)
        during = count[0] - before
    finally:
        stop.set()
        t.join()
    # Holding the interpreter's lock, the call would leave the other thread no turn at all.
    assert during > 1000
