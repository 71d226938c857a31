// The writer keeps only the nesting; whether the document is well formed is the caller's order.
#include "writers/json_text.h"

#include <cassert>
#include <cmath>

#include "results/quoting.h"
#include "writers/utf8.h"

namespace writers {
namespace {

void hexescape(std::string& out, unsigned code) {
  static const char hex[] = "0123456789abcdef";
  out += "\\u00";
  out.push_back(hex[(code >> 4) & 0xFu]);
  out.push_back(hex[code & 0xFu]);
}

}  // namespace

std::string jsonstring(std::string_view text) {
  std::string out;
  appendjsonstring(out, text);
  return out;
}

void appendjsonstring(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      hexescape(out, c);
    } else if (c >= 0x80) {
      // A length of 0 means that no UTF-8 sequence starts here. Otherwise its n bytes are copied
      // whole, and the continue skips the ++i below, which would drop the byte after them.
      if (const std::size_t n = utf8length(text, i)) {
        out.append(text.substr(i, n));
        i += n;
        continue;
      }
      hexescape(out, c);  // a Latin-1 byte: the same character as U+00xx
    } else {
      out.push_back(static_cast<char>(c));
    }
    ++i;
  }
  out.push_back('"');
}

// Runs before each key and value. A value after a key stays on the key's line and uses up the
// flag; at the top level nothing is added. Elsewhere a comma goes in if the level has a value
// already, then a new line: one open level with indent_ 1 gives 2 * (1 + 1) = 4 blanks.
void JsonWriter::element() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (filled_.empty()) return;
  if (filled_.back()) out_.push_back(',');
  filled_.back() = true;
  out_.push_back('\n');
  out_.append(2 * (filled_.size() + indent_), ' ');
}

// element() must come before the push: the comma and indent belong to the enclosing level, not to
// the one being opened.
void JsonWriter::open(char bracket) {
  element();
  out_.push_back(bracket);
  filled_.push_back(false);
}

// The level is popped before the indent is computed, so the bracket lines up with the line that
// opened it. A level without values closes at once, as {} or [].
void JsonWriter::close(char bracket) {
  assert(!filled_.empty() && !after_key_);
  const bool had = filled_.back();
  filled_.pop_back();
  if (had) {
    out_.push_back('\n');
    out_.append(2 * (filled_.size() + indent_), ' ');
  }
  out_.push_back(bracket);
}

void JsonWriter::beginobject() { open('{'); }
void JsonWriter::endobject() { close('}'); }
void JsonWriter::beginarray() { open('['); }
void JsonWriter::endarray() { close(']'); }

// The flag is set last, since element() would otherwise take the key itself for a member's value
// and leave out its comma and indent.
void JsonWriter::key(std::string_view name) {
  assert(!after_key_);
  element();
  appendjsonstring(out_, name);
  out_ += ": ";
  after_key_ = true;
}

void JsonWriter::number(double value) {
  element();
  results::appendjsonnumber(out_, value);
}

void JsonWriter::single(float value) {
  element();
  out_ += results::jsonsingle(value);
}

void JsonWriter::integer(std::int64_t value) {
  element();
  out_ += results::integer(value);
}

void JsonWriter::string(std::string_view text) {
  element();
  appendjsonstring(out_, text);
}

void JsonWriter::boolean(bool value) {
  element();
  out_ += value ? "true" : "false";
}

void JsonWriter::null() {
  element();
  out_ += "null";
}

}  // namespace writers
