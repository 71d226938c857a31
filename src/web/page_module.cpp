// The engine as the page's script calls it: one function, refine(request), taking and giving
// plain JavaScript objects.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include "web/engine.h"

namespace {

using emscripten::val;

std::string field(const val& o, const char* name) {
  const val v = o[name];
  return v.isString() ? v.as<std::string>() : std::string();
}

std::vector<std::string> strings(const val& a) {
  std::vector<std::string> out;
  if (!a.isArray()) return out;
  const int n = a["length"].as<int>();
  for (int i = 0; i < n; ++i) out.push_back(a[i].as<std::string>());
  return out;
}

val list(const std::vector<std::string>& v) {
  val a = val::array();
  for (const std::string& s : v) a.call<void>("push", s);
  return a;
}

val refine(val request) {
  web::Request r;
  const val files = request["files"];
  const int n = files.isArray() ? files["length"].as<int>() : 0;
  for (int i = 0; i < n; ++i) r.files.push_back({field(files[i], "name"), field(files[i], "text")});
  r.format = field(request, "format");
  r.terms = field(request, "terms");
  r.known = field(request, "known");
  r.wavelength = field(request, "wavelength");
  r.system = field(request, "system");
  r.cell = field(request, "cell");
  r.radius = field(request, "radius");
  r.excluded = strings(request["excluded"]);

  const web::Response response = web::refine(r);
  val out = val::object();
  out.set("status", response.status);
  out.set("usage", response.usage);
  val sets = val::array();
  for (const web::SetResult& s : response.sets) {
    val o = val::object();
    o.set("name", s.name);
    o.set("complaint", s.complaint);
    o.set("block", s.block);
    o.set("plot", s.plot);
    o.set("notes", list(s.notes));
    val kept = val::array();
    for (int k : s.kept) kept.call<void>("push", k);
    o.set("kept", kept);
    val lines = val::array();
    for (const web::SetResult::Line& l : s.lines) {
      val line = val::object();
      line.set("fields", list(l.fields));
      line.set("leverage", l.leverage);
      line.set("rstudent", l.rstudent);
      line.set("outlier", l.outlier);
      line.set("highLeverage", l.high_leverage);
      lines.call<void>("push", line);
    }
    o.set("lines", lines);
    sets.call<void>("push", o);
  }
  out.set("sets", sets);
  out.set("json", response.json);
  out.set("cif", response.cif);
  out.set("report", response.report);
  out.set("table", response.table);
  out.set("seriesPlot", response.series_plot);
  return out;
}

}  // namespace

EMSCRIPTEN_BINDINGS(torvanew) { emscripten::function("refine", &refine); }
