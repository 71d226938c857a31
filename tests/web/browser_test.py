#!/usr/bin/env python3
"""The page in a real browser: Debian's chromium, headless, loads build-web/web/index.html from
disk and is used as a person would use it (typing, clicking, opening files, dropping a file). What
it shows is held to the command line run on the same data: the result block byte for byte in every
mode, the lines table to the classic report's d-spacing fields, the downloads to the command
line's CIF, JSON and report. The CIF downloaded is checked with gemmi validate. Two screenshots
(phone and desktop widths) go to OUT/screenshots.

usage: browser_test.py PAGE_DIR TORVANEW OUT_DIR
"""

import csv
import glob
import io
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import Browser  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SHARED = os.path.join(os.path.dirname(ROOT), "shared")
CIF_DICTIONARIES = [os.path.join(SHARED, "cif", d) for d in ("ddl1_cif_core.dic", "ddl1_cif_pd.dic")]

# The modes of the page as the command line's --terms names them; "" is the default (averaged).
MODES = ["", "auto", "none", "zero", "displacement", "zero,transparency", "displacement,flat"]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)
    return ok


def cli(torvanew, cwd, args):
    """The command line's stdout, stderr and status, and the files it wrote (name -> bytes)."""
    out = tempfile.mkdtemp(prefix="torvanew-cli-")
    extra = ["--cif", os.path.join(out, "r.cif"), "--json", os.path.join(out, "r.json"),
             "--report", os.path.join(out, "r.out")]
    p = subprocess.run([torvanew] + args[:-1] + extra + args[-1:], cwd=cwd, capture_output=True)
    files = {}
    for name in ("r.cif", "r.json", "r.out"):
        path = os.path.join(out, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                files[name] = f.read()
    shutil.rmtree(out)
    return p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace"), p.returncode, files


def samejson(page, cli):
    """The same document; a number may differ in its last bits (a sine or a logarithm of the
    WebAssembly build's libm), which a difference of two close angles (the rms) or a fit with one
    degree of freedom (stishovite's leverages near 1) magnifies to 1e-9: 1e-7 relative, 1e-12
    absolute. The digits printed (block, CIF, report, lines) are compared exactly elsewhere."""
    if isinstance(cli, dict):
        return isinstance(page, dict) and page.keys() == cli.keys() and all(samejson(page[k], cli[k]) for k in cli)
    if isinstance(cli, list):
        return isinstance(page, list) and len(page) == len(cli) and all(samejson(p, c) for p, c in zip(page, cli))
    # A whole number is written without a point ("1"): a number for all that, close or not.
    number = (int, float)
    if (isinstance(cli, number) and not isinstance(cli, bool) and isinstance(page, number)
            and not isinstance(page, bool)):
        return abs(page - cli) <= max(1e-7 * abs(cli), 1e-12) or page == cli
    return type(page) is type(cli) and page == cli


def fixed(value, decimals):
    """A value to its decimals as the warnings quote it: a zero loses its sign (-0.00 is 0.00)."""
    if value is None:
        return ""
    text = "%.*f" % (decimals, value)
    return text[1:] if text.startswith("-") and set(text[1:]) <= set("0.") else text


def reportlines(report):
    """The rows of the last d-spacing table of a classic report, as lists of fields."""
    rows, inside = [], False
    for line in report.decode("latin-1").split("\r\n"):
        if line.strip().startswith("h  k  l  2THobs"):
            rows, inside = [], "head"
        elif inside == "head" and line.strip() == "":
            inside = True
        elif inside is True:
            if line.strip() == "":
                inside = False
            else:
                # (1X,3I3,3F9.4,F8.4,3F11.6): fields that fill their width touch their neighbours.
                edges = [1, 4, 7, 10, 19, 28, 37, 45, 56, 67, 78]
                rows.append([line[a:b].strip() for a, b in zip(edges, edges[1:])])
    return rows


class Page:
    def __init__(self, browser, url):
        self.b = browser
        self.b.send("Page.navigate", {"url": url})
        self.b.wait_for("document.body && document.body.dataset.ready === 'true'", 60)
        self.count = self.refined()

    def refined(self):
        return int(self.b.evaluate("Number(document.body.dataset.refined || 0)"))

    def settle(self):
        """Waits for the refinement that the last change started."""
        end = time.time() + 30
        while self.refined() == self.count:
            if time.time() > end:
                raise TimeoutError("no refinement")
            time.sleep(0.01)
        time.sleep(0.05)
        self.count = self.refined()

    def js(self, expression):
        return self.b.evaluate(expression)

    def click(self, selector):
        self.js("document.querySelector(%s).click()" % json.dumps(selector))

    def settext(self, name, text):
        """Replaces the text box's content as a paste does: select all, insert the text."""
        self.js("document.getElementById('name').value = %s; document.getElementById('dropped').replaceChildren();"
                "window.torvanewPage.setFiles([]);" % json.dumps(name))
        self.settle()
        self.js("{ const t = document.getElementById('text'); t.focus(); t.select(); }")
        if text:
            self.b.send("Input.insertText", {"text": text})
        else:
            self.js("document.getElementById('text').value = '';"
                    "document.getElementById('text').dispatchEvent(new Event('input'));")
        self.settle()

    def setmode(self, terms):
        """Clicks the mode (and the terms), as a person would; a choice already made is made again."""
        wanted = [] if terms in ("", "auto", "none") else terms.split(",")
        self.js("for (const c of document.querySelectorAll('input[name=term]')) c.checked = %s.includes(c.value);"
                % json.dumps(wanted))
        value = {"": "average", "auto": "auto", "none": "none"}.get(terms, "listed")
        selector = "input[name=mode][value=%s]" % value
        if self.js("document.querySelector(%s).checked" % json.dumps(selector)):
            self.js("document.querySelector(%s).dispatchEvent(new Event('change'))" % json.dumps(selector))
        else:
            self.click(selector)
        self.settle()

    def setfield(self, field, value):
        self.js("{ const e = document.getElementById(%s); e.value = %s; e.dispatchEvent(new Event('input')); }"
                % (json.dumps(field), json.dumps(value)))
        self.settle()

    def blocks(self):
        return self.js("[...document.querySelectorAll('pre.block')].map(p => p.textContent)")

    def errors(self):
        return self.js("[...document.querySelectorAll('#errors p')].map(p => p.textContent)")

    def linetable(self):
        return self.js("[...document.querySelectorAll('table.lines tbody tr')].map(tr => "
                       "[...tr.cells].slice(0, 12).map(td => td.textContent))")

    def download(self, kind):
        """The text a download link offers (a page opened from disk cannot fetch its blob: address)."""
        return self.js("window.torvanewPage.downloads[%s]" % json.dumps(kind))


def compare_run(page, torvanew, path, terms):
    """The page refines the file in the mode as the command line does."""
    name = os.path.basename(path)
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    page.settext(name, text)
    page.setmode(terms)
    args = (["--terms", terms] if terms else []) + [name]
    out, err, status, files = cli(torvanew, os.path.dirname(path), args)
    label = "%s --terms %s" % (name, terms or "average")
    blocks = page.blocks()
    if status == 0:
        check(blocks == [out], label + ": block differs\npage:\n%s\ncli:\n%s" % ("".join(blocks), out))
    else:
        check(page.errors() == err.rstrip("\n").split("\n"),
              label + ": errors differ: page %r, cli %r" % (page.errors(), err))
    if status == 0:
        check_downloads(page, files, label)
        # The lines table: the report's fields wherever the report is of the same fit (the
        # averaged mode's report is the automatic mode's, its lines the top subset's).
        if terms != "":
            rows = [r[:10] for r in page.linetable()]
            check(rows == reportlines(files["r.out"]), label + ": lines table differs from the report")
        diagnostics = json.loads(files["r.json"])["data_sets"][0]["reflections"]
        shown = page.linetable()
        want = [[fixed(d.get("leverage"), 3), fixed(d.get("rstudent"), 2)] for d in diagnostics]
        check([r[10:12] for r in shown] == want,
              label + ": leverage or t differs from the JSON: %s %s" % ([r[10:12] for r in shown], want))
    a = [line for line in out.split("\n") if line.startswith("  a ")]
    return a[0].split()[1] if a else None


def check_downloads(page, files, label):
    """The page's JSON equals the command line's to its last bits, its CIF and report byte for byte."""
    check(samejson(json.loads(page.download("torvanew.json")), json.loads(files["r.json"])),
          label + ": JSON differs")
    check(page.download("torvanew.cif").encode() == files["r.cif"], label + ": CIF differs")
    check(page.download("torvanew.out").encode() == files["r.out"], label + ": report differs")


def compare_options(page, torvanew, cwd, name, args, label):
    """What the page shows with its fields set equals the command line's output with the same
    options: the block, the CIF, the report byte for byte and the JSON to its last bits; a usage
    error or a data set refused, the error line as the command line prints it. Returns the
    command line's JSON (None when it wrote none)."""
    out, err, status, files = cli(torvanew, cwd, args + [name])
    label = "%s (%s)" % (label, " ".join(args))
    if status == 2:
        check(page.errors() == [err.split("\n")[0]], label + ": usage error: page %r, cli %r" % (page.errors(), err))
        check(page.blocks() == [], label + ": refined despite the usage error")
        return None
    check(page.blocks() == ([out] if out else []), label + ": block differs\npage:\n%s\ncli:\n%s"
          % ("".join(page.blocks()), out))
    if status != 0:
        check(page.errors() == err.rstrip("\n").split("\n"),
              label + ": errors differ: page %r, cli %r" % (page.errors(), err))
    # The page offers its downloads once a data set is refined.
    if status == 0:
        check_downloads(page, files, label)
        return json.loads(files["r.json"])
    return None


def options_checks(page, torvanew, work):
    """The controls of the command line's --sigma, --sigma-floor, --reject-outliers, --level and
    --exclude, and a bad value in each field, held to the command line run with those options."""
    halite = os.path.join(ROOT, "examples", "TORVA.TVA")
    cwd = os.path.dirname(halite)
    page.settext("TORVA.TVA", open(halite).read())

    # The defaults the fields show are the command line's, as its --help gives them.
    helptext = subprocess.run([torvanew, "--help"], capture_output=True, text=True).stdout
    floor = helptext.split("--sigma-floor DEG", 1)[1].split("(default ", 1)[1].split(")", 1)[0]
    check(page.js("document.getElementById('sigma-floor').placeholder") == "default " + floor,
          "sigma floor: not the command line's default %s" % floor)
    level = helptext.split("--level P", 1)[1].split(";", 1)[1].split(", the dialog's", 1)[0].strip()
    check(page.js("document.getElementById('level').placeholder") == level,
          "level: not the command line's default %s" % level)
    anodes = page.js("[...document.querySelectorAll('#anodes option')].map(o => o.value)")
    check(len(anodes) == 7 and all(a in helptext for a in anodes), "anodes: %s" % anodes)

    # sigma(2theta) weights, then a floor above some of halite's sigmas.
    page.setmode("")
    page.click("#sigma")
    page.settle()
    got = compare_options(page, torvanew, cwd, "TORVA.TVA", ["--sigma"], "sigma")
    check(got is not None and "weights" in got["data_sets"][0], "sigma: the JSON has no weights")
    page.setfield("sigma-floor", "0.0009")
    got = compare_options(page, torvanew, cwd, "TORVA.TVA", ["--sigma", "--sigma-floor", "0.0009"], "sigma floor")
    check(got is not None and got["data_sets"][0]["weights"]["sigma_floor"] == 0.0009, "sigma floor: not in the JSON")
    # In every mode with the floor: the weights go into each mode's fit.
    for terms in ("auto", "none"):
        page.setmode(terms)
        compare_options(page, torvanew, cwd, "TORVA.TVA",
                        ["--terms", terms, "--sigma", "--sigma-floor", "0.0009"], "sigma floor " + terms)
    page.setfield("sigma-floor", "")
    page.click("#sigma")
    page.settle()

    # Outliers rejected in the averaged mode: halite as it is (none rejected), then with 4 0 0
    # moved by 0.04 degrees, which the command line rejects with another line.
    page.setmode("")
    page.click("#reject-outliers")
    page.settle()
    compare_options(page, torvanew, cwd, "TORVA.TVA", ["--reject-outliers"], "reject outliers")
    moved = os.path.join(work, "moved")
    os.makedirs(moved)
    text = open(halite).read()
    check("66.21260" in text, "halite: no 4 0 0 at 66.21260")
    with open(os.path.join(moved, "TORVA.TVA"), "w") as f:
        f.write(text.replace("66.21260", "66.25260"))
    page.settext("TORVA.TVA", text.replace("66.21260", "66.25260"))
    got = compare_options(page, torvanew, moved, "TORVA.TVA", ["--reject-outliers"], "reject outliers, 4 0 0 moved")
    rejected = [[str(r["h"]), str(r["k"]), str(r["l"])] for r in got["data_sets"][0]["rejected"]] if got else []
    shown = page.js("[...document.querySelectorAll('table.lines tr.rejected')].map(tr => "
                    "[...tr.cells].slice(0, 3).map(td => td.textContent))")
    check(rejected and shown == rejected, "rejected lines: page %s, JSON %s" % (shown, rejected))
    page.click("#reject-outliers")
    page.settle()
    page.settext("TORVA.TVA", text)

    # The F-test's level of the automatic mode.
    page.setmode("auto")
    for p in ("0.99", "0.5"):
        page.setfield("level", p)
        compare_options(page, torvanew, cwd, "TORVA.TVA", ["--terms", "auto", "--level", p], "level")
    page.setfield("level", "")

    # A line left out by a click, as --exclude leaves it out: listed as excluded in the block,
    # the JSON and the CIF; a second line; then each brought back by a click.
    page.click("tr[data-hkl='4,0,0'] button.exclude")
    page.settle()
    got = compare_options(page, torvanew, cwd, "TORVA.TVA", ["--terms", "auto", "--exclude", "4,0,0"], "click")
    excluded = got["data_sets"][0].get("excluded", []) if got else []
    check([(e["h"], e["k"], e["l"]) for e in excluded] == [(4, 0, 0)], "click: JSON's excluded %s" % excluded)
    check("4 0 0 at two-theta" in (page.download("torvanew.cif") or ""), "click: the CIF does not list 4 0 0")
    check("4,0,0" in page.js("document.getElementById('exclude').value"), "click: the field does not name 4,0,0")
    check(page.js("document.querySelector('tr.excluded[data-hkl=\"4,0,0\"] button.include') !== null"),
          "click: 4 0 0 not shown as excluded")
    page.click("tr[data-hkl='2,2,2'] button.exclude")
    page.settle()
    compare_options(page, torvanew, cwd, "TORVA.TVA",
                    ["--terms", "auto", "--exclude", "4,0,0", "--exclude", "2,2,2"], "two clicks")
    page.click("tr[data-hkl='4,0,0'] button.include")
    page.settle()
    compare_options(page, torvanew, cwd, "TORVA.TVA", ["--terms", "auto", "--exclude", "2,2,2"], "included again")
    page.click("tr[data-hkl='2,2,2'] button.include")
    page.settle()
    compare_options(page, torvanew, cwd, "TORVA.TVA", ["--terms", "auto"], "both included again")
    check(page.js("document.getElementById('exclude').value").strip() == "", "included again: the field not empty")

    # The same by the field, typed; then indices that no line has.
    page.setfield("exclude", "3,1,1; 4,4,0")
    compare_options(page, torvanew, cwd, "TORVA.TVA",
                    ["--terms", "auto", "--exclude", "3,1,1", "--exclude", "4,4,0"], "exclude field")
    page.setmode("")
    compare_options(page, torvanew, cwd, "TORVA.TVA", ["--exclude", "3,1,1", "--exclude", "4,4,0"],
                    "exclude field, averaged")
    page.setfield("exclude", "5,0,0")
    compare_options(page, torvanew, cwd, "TORVA.TVA", ["--exclude", "5,0,0"], "exclude field, no such line")
    page.setfield("exclude", "")

    # A bad value in each field, and choices that do not go together: the command line's usage
    # error, word for word.
    bad = [
        ("", [("wavelength", "CuKb")], ["--wavelength", "CuKb"]),
        ("", [("wavelength", "-1.5")], ["--wavelength", "-1.5"]),
        ("", [("cell", "5.64,5.64,5.64,90,90,190")], ["--cell", "5.64,5.64,5.64,90,90,190"]),
        ("", [("cell", "5.64,5.64")], ["--cell", "5.64,5.64"]),
        ("", [("radius", "24O")], ["--radius", "24O"]),
        ("", [("exclude", "4,0")], ["--exclude", "4,0"]),
        ("", [("exclude", "4,0,0 2,2,x")], ["--exclude", "4,0,0", "--exclude", "2,2,x"]),
        ("auto", [("level", "1.5")], ["--terms", "auto", "--level", "1.5"]),
        ("auto", [("level", "0,9")], ["--terms", "auto", "--level", "0,9"]),
        ("", [("level", "0.95")], ["--level", "0.95"]),
        ("", [("#sigma", None), ("sigma-floor", "-0.001")], ["--sigma", "--sigma-floor", "-0.001"]),
        ("", [("sigma-floor", "0.002")], ["--sigma-floor", "0.002"]),
        ("auto", [("#reject-outliers", None)], ["--terms", "auto", "--reject-outliers"]),
    ]
    for terms, fields, args in bad:
        page.setmode(terms)
        for field, value in fields:
            if value is None:
                page.click(field)
                page.settle()
            else:
                page.setfield(field, value)
        compare_options(page, torvanew, cwd, "TORVA.TVA", args, "bad value")
        for field, value in fields:
            if value is None:
                page.click(field)
                page.settle()
            else:
                page.setfield(field, "")
    page.setmode("")
    compare_options(page, torvanew, cwd, "TORVA.TVA", [], "every field cleared")
    print("sigma, floor, rejection, level, exclusion by click and field, %d bad values: as the command line"
          % len(bad))


def main():
    page_dir, torvanew, out_dir = sys.argv[1:4]
    torvanew = os.path.abspath(torvanew)
    index = os.path.abspath(os.path.join(page_dir, "index.html"))
    work = tempfile.mkdtemp(prefix="torvanew-page-test-")
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    b = Browser()
    try:
        b.open()
        page = Page(b, "file://" + index)

        # Halite pasted, every mode: a and its esd as the command line prints them.
        halite = os.path.join(ROOT, "examples", "TORVA.TVA")
        for terms in MODES:
            a = compare_run(page, torvanew, halite, terms)
            print("halite --terms %-20s a = %s" % (terms or "average", a))

        # Known corrections typed in their fields: the command line's --known.
        page.settext("TORVA.TVA", open(halite).read())
        page.click("#known-on")
        page.settle()
        page.setfield("k-zero", "-0.01")
        page.setfield("k-displacement", "0.02")
        out, _, _, _ = cli(torvanew, os.path.dirname(halite), ["--known", "zero=-0.01,displacement=0.02", "TORVA.TVA"])
        check(page.blocks() == [out], "known corrections: block differs\n%s\n%s" % ("".join(page.blocks()), out))
        for field in ("k-zero", "k-displacement"):
            page.setfield(field, "")
        page.click("#known-on")
        page.settle()

        # Every worked example and real data set, in the averaged, automatic and cell-alone modes.
        sets = sorted(glob.glob(os.path.join(ROOT, "examples", "*.TVA")) +
                      glob.glob(os.path.join(ROOT, "examples", "series", "*.TVA")) +
                      glob.glob(os.path.join(ROOT, "examples", "silicon_series", "*.TVA")) +
                      glob.glob(os.path.join(SHARED, "realdata", "*.TVA")))
        check(len(glob.glob(os.path.join(SHARED, "realdata", "*.TVA"))) > 0, "no real data sets in " + SHARED)
        for path in sets:
            for terms in ("", "auto", "none"):
                compare_run(page, torvanew, path, terms)
        print("%d data sets compared in 3 modes" % len(sets))

        options_checks(page, torvanew, work)
        # The rest in the automatic mode.
        page.setmode("auto")
        lines = open(halite).read().split("\n")

        # The CIF downloaded as a person downloads it, then checked by gemmi.
        b.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads}, session=False)
        page.click("a[download='torvanew.cif']")
        target = os.path.join(downloads, "torvanew.cif")
        end = time.time() + 20
        while not os.path.exists(target) and time.time() < end:
            time.sleep(0.1)
        if check(os.path.exists(target), "the CIF was not downloaded"):
            time.sleep(0.3)
            v = subprocess.run(["gemmi", "validate"] + sum([["-d", d] for d in CIF_DICTIONARIES], []) + [target],
                               capture_output=True, text=True)
            problems = [l for l in (v.stdout + v.stderr).splitlines() if l and "_[local]_" not in l]
            check(v.returncode == 0 and not problems, "gemmi validate: %s" % problems)
            print("downloaded CIF: gemmi validate, %d notes on _[local]_ items only" %
                  len((v.stdout + v.stderr).splitlines()))

        # A CSV table dropped on the box, with the fields for what a table lacks: the cell of the
        # data set file.
        table = os.path.join(work, "halite.csv")
        with open(table, "w") as f:
            f.write("# " + lines[0] + "\nh,k,l,two_theta,sigma\n")
            for l in lines[4:]:
                if l.strip():
                    f.write(",".join(l.split()) + "\n")
        page.settext("pasted", "")
        for field, value in (("wavelength", "1.54056"), ("cell", "5.64,5.64,5.64,90,90,90"), ("radius", "240")):
            page.setfield(field, value)
        b.send("Page.bringToFront")
        box = page.js("(() => { const r = document.getElementById('drop').getBoundingClientRect();"
                      " return [r.x + r.width / 2, r.y + r.height / 2]; })()")
        page.js("document.getElementById('system').value = 'cubic';"
                "document.getElementById('system').dispatchEvent(new Event('input'));")
        page.settle()
        drag = {"items": [], "files": [table], "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            b.send("Input.dispatchDragEvent", {"type": kind, "x": box[0], "y": box[1], "data": drag})
        page.settle()
        tva_out, _, _, _ = cli(torvanew, os.path.dirname(halite), ["--terms", "auto", "TORVA.TVA"])
        blocks = page.blocks()
        want = tva_out.replace("  file          TORVA.TVA", "  file          halite.csv")
        check(blocks == [want], "dropped CSV: block differs\n%s\n%s" % ("".join(blocks), want))

        # The same lines typed into the page's table, key by key, with the fields still set.
        page.settext("pasted", "")
        page.js("document.getElementById('typed-box').open = true")
        for l in lines[4:]:
            if not l.strip():
                continue
            page.click("#add-line")
            for i, value in enumerate(l.split()):
                page.js("document.querySelector('#typed tbody tr:last-child td:nth-child(%d) input').focus()" % (i + 1))
                b.send("Input.insertText", {"text": value})
                page.settle()
        a_typed = [l for l in "".join(page.blocks()).split("\n") if l.startswith("  a ")]
        a_tva = [l for l in tva_out.split("\n") if l.startswith("  a ")]
        check(a_typed == a_tva and a_tva, "typed lines: a %s, data set file %s" % (a_typed, a_tva))
        page.js("document.querySelector('#typed tbody').replaceChildren()")

        # The program's own CIF opened with the file button: the same cell.
        own = os.path.join(work, "own")
        os.makedirs(own)
        shutil.copy(halite, own)
        subprocess.run([torvanew, "--terms", "auto", "--cif", "halite.cif", "TORVA.TVA"], cwd=own,
                       capture_output=True, check=True)
        page.settext("pasted", "")
        for field in ("wavelength", "cell"):
            page.setfield(field, "")
        page.js("document.getElementById('system').value = '';")
        node = b.send("DOM.getDocument")["root"]["nodeId"]
        files = b.send("DOM.querySelector", {"nodeId": node, "selector": "#files"})["nodeId"]
        b.send("DOM.setFileInputFiles", {"nodeId": files, "files": [os.path.join(own, "halite.cif")]})
        page.settle()
        a_cif = [l for l in "".join(page.blocks()).split("\n") if l.startswith("  a ")]
        a_tva = [l for l in tva_out.split("\n") if l.startswith("  a ")]
        check(a_cif == a_tva and a_tva, "own CIF: a %s, data set file %s" % (a_cif, a_tva))
        print("CSV table dropped and own CIF opened:", a_cif)

        # Several data sets opened at once: a block each, the series table and plot.
        page.settext("pasted", "")
        page.setfield("radius", "")
        series = sorted(glob.glob(os.path.join(ROOT, "examples", "series", "*.TVA")))
        b.send("DOM.setFileInputFiles", {"nodeId": files, "files": series})
        page.settle()
        out, _, _, _ = cli(torvanew, os.path.join(ROOT, "examples", "series"),
                           ["--terms", "auto"] + [os.path.basename(s) for s in series])
        check("".join(page.blocks()) == out, "series: blocks differ")
        rows = page.js("document.querySelectorAll('table.series tbody tr').length")
        check(rows == len(series), "series table: %s rows for %d data sets" % (rows, len(series)))
        table_csv = page.download("torvanew.csv")
        records = list(csv.reader(io.StringIO(table_csv)))
        check(len(records) == len(series) + 1 and records[0][0] == "file", "series CSV: %d records" % len(records))
        check(page.js("document.querySelector('#series img.plot') !== null"), "series: no plot")

        # Screenshots at a phone's and a desktop's width, with halite pasted.
        page.setfield("radius", "")
        page.js("window.torvanewPage.setFiles([])")
        page.settle()
        page.settext("TORVA.TVA", open(halite).read())
        shots = os.path.join(out_dir, "screenshots")
        os.makedirs(shots, exist_ok=True)
        for width in (390, 1280):
            b.screenshot(os.path.join(shots, "page-%d.png" % width), width)
        print("screenshots in", shots)

        # Nothing but the page's own files and what it made itself.
        outside = [u for u in b.requests() if not u.startswith(("file:", "data:", "blob:"))]
        check(not outside, "requests outside the page: %s" % outside)

        # The same folder served by a static web server (python3's, on the loopback).
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        server = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", str(port)],
                                  cwd=os.path.dirname(index), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            end = time.time() + 10
            while time.time() < end:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    time.sleep(0.1)
            served = Page(b, "http://127.0.0.1:%d/index.html" % port)
            served.settext("TORVA.TVA", open(halite).read())
            out, _, _, _ = cli(torvanew, os.path.dirname(halite), ["TORVA.TVA"])
            check(served.blocks() == [out], "served by a web server: block differs")
            print("served over http: the same block")
        finally:
            server.terminate()
            server.wait()
    finally:
        b.close()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("browser test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
