/*
 * Runs gemmi over bytes in memory and copies what it finds into plain blocks of pairs and loops,
 * in file order and with values still raw. A caller strips quotes or tests for null through the
 * two helpers at the end. Tag lookups ignore ASCII case and give the first match. Items other than
 * pairs and loops are not carried over.
 */
#include "readers/cif_document.h"

#include <exception>
#include <gemmi/cif.hpp>

namespace readers {

bool sametag(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

int CifLoop::find(std::string_view tag) const {
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (sametag(tags[i], tag)) return static_cast<int>(i);
  }
  return -1;
}

const std::string* CifBlock::value(std::string_view tag) const {
  for (const CifPair& p : pairs) {
    if (sametag(p.tag, tag)) return &p.value;
  }
  return nullptr;
}

CifDocument parsecif(std::string_view bytes, const std::string& name) {
  CifDocument out;
  try {
    const gemmi::cif::Document doc =
        gemmi::cif::read_memory(bytes.data(), bytes.size(), name.c_str());
    for (const gemmi::cif::Block& block : doc.blocks) {
      CifBlock b;
      b.name = block.name;
      for (const gemmi::cif::Item& item : block.items) {
        if (item.type == gemmi::cif::ItemType::Pair) {
          b.pairs.push_back({item.pair[0], item.pair[1]});
        } else if (item.type == gemmi::cif::ItemType::Loop) {
          b.loops.push_back({item.loop.tags, item.loop.values, item.line_number});
        }
      }
      out.blocks.push_back(std::move(b));
    }
  } catch (const std::exception& e) {
    // A failure part way hands on no half-copied document: the error text alone tells the caller.
    out.blocks.clear();
    out.error = e.what();
    // readcif takes an empty error as success, so an exception without a message still needs some
    // text.
    if (out.error.empty()) out.error = "unreadable";
  }
  return out;
}

std::string cifstring(const std::string& raw) { return gemmi::cif::as_string(raw); }

bool cifnull(const std::string& raw) { return gemmi::cif::is_null(raw); }

}  // namespace readers
