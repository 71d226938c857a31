// The engine as the page's script calls it: refine(request), taking and giving plain JavaScript
// objects, and defaults(), the command line's defaults and names for the page's fields.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <string>
#include <vector>

#include "web/engine.h"

namespace {

using emscripten::val;

// A missing property or one that is not a string reads as empty, which the request takes as not
// given. A number counts as not a string: 0.05 must arrive as "0.05".
std::string field(const val& o, const char* name) {
  const val v = o[name];
  return v.isString() ? v.as<std::string>() : std::string();
}

// Takes the JavaScript value true alone; 1 or "true" reads as false.
bool flag(const val& o, const char* name) {
  const val v = o[name];
  return v.isTrue();
}

// Builds a real JavaScript array, one push for each string, so that the script gets no bound
// vector that it would have to delete.
val list(const std::vector<std::string>& v) {
  val a = val::array();
  for (const std::string& s : v) a.call<void>("push", s);
  return a;
}

val refine(val request) {
  web::Request r;
  const val files = request["files"];
  // Without an array of files the loop below does not run, and the engine answers with no sets.
  const int n = files.isArray() ? files["length"].as<int>() : 0;
  // The braces follow the member order of InputFile, name then bytes. The content has to be a
  // JavaScript string, since field() turns a typed array into empty text.
  for (int i = 0; i < n; ++i) r.files.push_back({field(files[i], "name"), field(files[i], "text")});
  r.format = field(request, "format");
  r.terms = field(request, "terms");
  r.known = field(request, "known");
  r.sigma = flag(request, "sigma");
  r.sigma_floor = field(request, "sigmaFloor");
  r.reject_outliers = flag(request, "rejectOutliers");
  r.level = field(request, "level");
  r.exclude = field(request, "exclude");
  r.wavelength = field(request, "wavelength");
  r.system = field(request, "system");
  r.cell = field(request, "cell");
  r.radius = field(request, "radius");

  const web::Response response = web::refine(r);
  // Each key below is set on every call. After a usage error the script still finds the arrays and
  // documents, only empty, with status 2 and the message in usage.
  val out = val::object();
  out.set("status", response.status);
  out.set("usage", response.usage);
  val excluded = val::array();
  for (const auto& hkl : response.excluded) {
    // Indices {4, 0, 0} become "4,0,0", the form the exclude field itself accepts.
    excluded.call<void>("push", std::to_string(hkl[0]) + "," + std::to_string(hkl[1]) + "," +
                                    std::to_string(hkl[2]));
  }
  out.set("excluded", excluded);
  val sets = val::array();
  for (const web::SetResult& s : response.sets) {
    val o = val::object();
    o.set("name", s.name);
    o.set("complaint", s.complaint);
    o.set("block", s.block);
    o.set("plot", s.plot);
    o.set("notes", list(s.notes));
    val lines = val::array();
    for (const web::SetResult::Line& l : s.lines) {
      val line = val::object();
      // The keys here and below are what the script reads: renaming one compiles, but leaves the
      // script with undefined.
      line.set("fields", list(l.fields));
      line.set("leverage", l.leverage);
      line.set("rstudent", l.rstudent);
      line.set("outlier", l.outlier);
      line.set("highLeverage", l.high_leverage);
      line.set("excluded", l.excluded);
      line.set("rejected", l.rejected);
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

val defaults() {
  const web::Defaults d = web::defaults();
  val out = val::object();
  out.set("sigmaFloor", d.sigma_floor);
  out.set("level", d.level);
  out.set("anodes", list(d.anodes));
  return out;
}

}  // namespace

// The quoted names are those the script calls on the loaded module. The pointers are to the
// wrappers above, which take and give plain objects, so the engine's own structs need no binding.
EMSCRIPTEN_BINDINGS(torvanew) {
  emscripten::function("refine", &refine);
  emscripten::function("defaults", &defaults);
}
