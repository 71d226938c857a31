"""A table and a CIF read by torvanew.read refine as the command line refines them: the same data
sets in the same order, every number of the JSON the same bits, the same warnings, the same
console blocks with their notes, and the same message for what a data set cannot take."""
import json
import math
import subprocess

import pytest

import torvanew
from test_command_line import asjson, differences

# Halite, Cu Ka1 (examples/TORVA.TVA).
HALITE = [((1, 1, 1), 27.3473), ((2, 0, 0), 31.6868), ((2, 2, 0), 45.4307), ((3, 1, 1), 53.8489),
          ((2, 2, 2), 56.4533), ((4, 0, 0), 66.2126), ((4, 2, 0), 75.2680), ((4, 2, 2), 83.9582),
          ((4, 4, 0), 101.1383), ((4, 4, 2), 110.0194), ((6, 2, 0), 119.4398), ((6, 2, 2), 129.8396)]
CUKA1 = 1.54056


def table(path):
    path.write_text("# halite, peak list\nh,k,l,2theta,intensity\n" +
                    "".join("%d,%d,%d,%r,100\n" % (*hkl, t) for hkl, t in HALITE))
    return path


def cif(path):
    """Two blocks: two-theta with all the instrument's values, and d-spacings alone."""
    lines = "".join("%d %d %d %r\n" % (*hkl, t) for hkl, t in HALITE)
    ds = "".join("%d %d %d %.6f\n" % (*hkl, CUKA1 / (2 * math.sin(math.radians(t / 2)))) for hkl, t in HALITE)
    path.write_text(
        "data_angles\n_diffrn_radiation_wavelength 1.54056\n_pd_instr_dist_spec/detc 240\n"
        "_space_group_crystal_system cubic\n"
        "_cell_length_a 5.64\n_cell_length_b 5.64\n_cell_length_c 5.64\n"
        "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
        "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_[local]_refln_two_theta_obs\n" + lines +
        "\ndata_spacings\n_space_group_crystal_system cubic\n"
        "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_d_spacing\n" + ds)
    return path


def commandline(torvanew_bin, tmp_path, args):
    out = tmp_path / "out.json"
    run = subprocess.run([str(torvanew_bin)] + args + ["--json", str(out)], capture_output=True, check=False)
    assert run.returncode in (0, 1), run.stderr
    return (json.loads(out.read_text(encoding="utf-8"), parse_int=float)["data_sets"], run.stderr.decode(),
            run.stdout.decode())


def refined(data_sets, terms):
    out = []
    for d in data_sets:
        try:
            out.append(torvanew.refine(d, terms))
        except ValueError as e:
            out.append(str(e))
    return out


CASES = [  # the file, the keywords of read and the options of the command line for them, the terms
    ("table", {"wavelength": "CuKa1", "system": "cubic"}, ["--wavelength", "CuKa1", "--system", "cubic"], None),
    ("table", {"wavelength": CUKA1, "system": 7}, ["--wavelength", "1.54056", "--system", "7"], "zero"),
    ("table", {"wavelength": CUKA1, "system": 7, "radius": 240, "cell": (5.6, 5.6, 5.6, 90, 90, 90)},
     ["--wavelength", "1.54056", "--system", "7", "--radius", "240", "--cell", "5.6,5.6,5.6,90,90,90"], "auto"),
    ("table", {"wavelength": CUKA1, "system": 7}, ["--wavelength", "1.54056", "--system", "7"], "displacement"),
    ("cif", {}, [], None),
    ("cif", {}, [], "auto"),
    ("cif", {}, [], "none"),
    ("cif", {"format": "cif"}, ["--format", "cif"], "zero,displacement"),
]


@pytest.mark.parametrize("kind,keywords,options,terms", CASES)
def test_tables_and_cif_refine_as_the_command_line(torvanew_bin, tmp_path, kind, keywords, options, terms):
    path = table(tmp_path / "halite.csv") if kind == "table" else cif(tmp_path / "halite.cif")
    want, stderr, stdout = commandline(torvanew_bin, tmp_path, options + (["--terms", terms] if terms else []) + [str(path)])
    data_sets = torvanew.read(path, **keywords)
    assert [d.file for d in data_sets] == [w["file"] for w in want]
    complaints = iter(stderr.splitlines())
    got = refined(data_sets, terms)
    for w, r in zip(want, got, strict=True):
        if isinstance(r, str):
            assert "error" in w, r
            assert "torvanew: " + r == next(complaints)
            continue
        assert "error" not in w, w["error"]
        assert differences(w, asjson(r)) == []
        assert json.loads(r.to_json(), parse_int=float)["data_sets"] == [w]
    assert next(complaints, None) is None
    # The console blocks, with the notes of the reading and of the step (the cell alone, no radius).
    assert "".join(str(r) for r in got if not isinstance(r, str)) == stdout
    # Without a radius the displacement is refused; every other case refines a data set.
    assert all(isinstance(r, str) for r in got) == (terms == "displacement")


def test_what_a_format_lacks_or_contradicts_raises_the_command_lines_message(torvanew_bin, tmp_path):
    csv = table(tmp_path / "halite.csv")
    tva = tmp_path / "halite.tva"
    tva.write_text("halite\n1.54056 240\n7\n5.64 5.64 5.64 90 90 90\n" +
                   "".join("%d %d %d %r 0\n" % (*hkl, t) for hkl, t in HALITE))
    for path, keywords, options in [(csv, {"system": "cubic"}, ["--system", "cubic"]),
                                    (tva, {"system": 4}, ["--system", "4"]),
                                    (tva, {"radius": 200}, ["--radius", "200"])]:
        run = subprocess.run([str(torvanew_bin)] + options + [str(path)], capture_output=True)
        assert run.returncode == 1
        with pytest.raises(ValueError) as e:
            torvanew.read(path, **keywords)
        assert "torvanew: " + str(e.value) == run.stderr.decode().rstrip("\n")
