/*
 * Checks texts in JSON, CIF and XML with strict parsers of its own, which return false with a
 * reason in `why` at the first breach of a rule. The three parsers first validate the whole text
 * as UTF-8, so that later steps can work byte by byte. JSON becomes a tree by recursive descent
 * over one shared cursor; CIF is cut into tokens first and then gathered into blocks of tags and
 * values, whose number texts can be split into value and esd separately. XML is scanned once with
 * a stack of open element names, which must be empty at the end. Results gathered before a failure
 * can remain in the output arguments, so they count only after true.
 */
#include "output_check.h"

#include <cmath>
#include <cstdlib>
#include <set>

namespace fuzzing {
namespace {

// Length of the valid UTF-8 sequence at s[i] (1 for ASCII), or 0.
std::size_t utf8at(std::string_view s, std::size_t i) {
  // Bytes are read as unsigned, since the range tests below would fail on a signed char.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned min = 0, cp = 0;
  // The lead byte gives the length and the first bits of the code point. 0xC0 and 0xC1 are left
  // out because they could only begin overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, min = 0x80, cp = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, min = 0x800, cp = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, min = 0x10000, cp = c & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, and the test also keeps the loop inside
  // the view.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0u) != 0x80u) return 0;
    // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b(i + k) & 0x3Fu);
  }
  // min refuses overlong forms, such as E0 80 80, which decodes to 0 and is below 0x800.
  // Surrogates and values above 0x10FFFF are refused as well.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool isdigit(char c) { return c >= '0' && c <= '9'; }

// value := object | array | string | number | true | false | null
class JsonParser {
 public:
  explicit JsonParser(std::string_view t) : t_(t) {}

  // Accepts exactly one value with blanks around it; an empty text fails in value().
  bool document(Json& v, std::string& why) {
    if (!validutf8(t_)) return fail(why, "not UTF-8");
    blanks();
    if (!value(v, why, 0)) return false;
    blanks();
    if (p_ != t_.size()) return fail(why, "text after the value");
    return true;
  }

 private:
  // Returns false so that a caller can report and leave in one statement. The position is the
  // cursor's, which may stand just past the offending text.
  bool fail(std::string& why, const std::string& what) {
    why = what + " at byte " + std::to_string(p_);
    return false;
  }
  void blanks() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r'))
      ++p_;
  }
  // Moves the cursor only on a match. It compares a prefix, so "truex" matches "true" and the x is
  // refused by whatever is read next. The cursor must not be beyond the end, or substr throws.
  bool word(std::string_view w) {
    if (t_.substr(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }
  bool value(Json& v, std::string& why, int depth) {
    // The root has depth 0 and a member or item one more than its container, so depth 64 is still
    // read and 65 refused. This bounds the recursion on the stack.
    if (depth > 64) return fail(why, "nested too deep");
    if (p_ >= t_.size()) return fail(why, "the text ends where a value belongs");
    const char c = t_[p_];
    if (c == '{') return object(v, why, depth);
    if (c == '[') return array(v, why, depth);
    if (c == '"') {
      v.kind = Json::Kind::string;
      return string(v.text, why);
    }
    if (word("true")) return v.kind = Json::Kind::boolean, v.flag = true, true;
    if (word("false")) return v.kind = Json::Kind::boolean, v.flag = false, true;
    if (word("null")) return v.kind = Json::Kind::null, true;
    // Anything that starts no other kind of value ends here and fails as "no value" for want of a
    // digit.
    return number(v, why);
  }
  bool object(Json& v, std::string& why, int depth) {
    v.kind = Json::Kind::object;
    ++p_;
    blanks();
    if (p_ < t_.size() && t_[p_] == '}') return ++p_, true;
    std::set<std::string> keys;
    for (;;) {
      blanks();
      if (p_ >= t_.size() || t_[p_] != '"') return fail(why, "an object key is no string");
      std::string key;
      if (!string(key, why)) return false;
      if (!keys.insert(key).second) return fail(why, "the key \"" + key + "\" twice in one object");
      blanks();
      if (p_ >= t_.size() || t_[p_] != ':') return fail(why, "no colon after a key");
      ++p_;
      blanks();
      Json member;
      if (!value(member, why, depth + 1)) return false;
      // Key and member are stored together once the member has been read, which keeps the two
      // vectors equal in length; Json::member relies on equal indexes.
      v.keys.push_back(std::move(key));
      v.members.push_back(std::move(member));
      blanks();
      if (p_ < t_.size() && t_[p_] == ',') {
        // After a comma the loop demands another key, so {"a":1,} is refused.
        ++p_;
        continue;
      }
      if (p_ < t_.size() && t_[p_] == '}') return ++p_, true;
      return fail(why, "an object not closed");
    }
  }
  bool array(Json& v, std::string& why, int depth) {
    v.kind = Json::Kind::array;
    ++p_;
    blanks();
    if (p_ < t_.size() && t_[p_] == ']') return ++p_, true;
    for (;;) {
      blanks();
      Json item;
      if (!value(item, why, depth + 1)) return false;
      v.items.push_back(std::move(item));
      blanks();
      if (p_ < t_.size() && t_[p_] == ',') {
        // After a comma another value is required, so [1,] fails when value() meets the bracket.
        ++p_;
        continue;
      }
      if (p_ < t_.size() && t_[p_] == ']') return ++p_, true;
      return fail(why, "an array not closed");
    }
  }
  static int hexdigit(char c) {
    if (isdigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Reads four hex digits into a value up to 0xFFFF. The cursor moves only when all four are good.
  bool hex4(unsigned& u) {
    if (p_ + 4 > t_.size()) return false;
    u = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hexdigit(t_[p_ + static_cast<std::size_t>(i)]);
      if (h < 0) return false;
      u = u * 16 + static_cast<unsigned>(h);
    }
    p_ += 4;
    return true;
  }
  // Entered with the cursor on the opening quote and left just past the closing one. `out` is
  // appended to, so callers pass it empty.
  bool string(std::string& out, std::string& why) {
    ++p_;
    while (p_ < t_.size()) {
      const char c = t_[p_];
      if (c == '"') return ++p_, true;
      if (static_cast<unsigned char>(c) < 0x20) return fail(why, "a control character in a string");
      if (c != '\\') {
        // Bytes from 0x80 up are copied as they are, because document() has already validated the
        // UTF-8.
        out.push_back(c);
        ++p_;
        continue;
      }
      // A backslash as the last byte leaves the loop and is reported as a string not closed.
      if (++p_ >= t_.size()) break;
      const char e = t_[p_++];
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          unsigned u = 0;
          if (!hex4(u)) return fail(why, "a bad \\u escape");
          if (u >= 0xD800 && u <= 0xDBFF) {
            unsigned low = 0;
            // A high surrogate must be followed at once by a second escape holding a low one;
            // neither half is a character by itself.
            if (!word("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
              return fail(why, "a lone surrogate");
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
          } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return fail(why, "a lone surrogate");
          }
          // kept as UTF-8
          if (u < 0x80) {
            out.push_back(static_cast<char>(u));
          } else if (u < 0x800) {
            // For 0xE9 the two bytes are 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
          } else if (u < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
          } else {
            // For 0x1F600 the shifts give 0, 0x1F, 0x18 and 0, so the bytes are F0 9F 98 80.
            out.push_back(static_cast<char>(0xF0 | (u >> 18)));
            out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
          }
          break;
        }
        default:
          return fail(why, "a bad escape");
      }
    }
    return fail(why, "a string not closed");
  }
  // number := [-] (0 | [1-9] digits) [. digits] [(e|E) [+|-] digits]
  bool number(Json& v, std::string& why) {
    const std::size_t start = p_;
    auto digits = [&] {
      const std::size_t s = p_;
      while (p_ < t_.size() && isdigit(t_[p_])) ++p_;
      return p_ - s;
    };
    if (p_ < t_.size() && t_[p_] == '-') ++p_;
    // The start of the digits is noted after the sign, so that -01 is refused like 01 while 0 and
    // -0.5 pass.
    const std::size_t lead = p_;
    const std::size_t n = digits();
    if (n == 0) return fail(why, "no value");
    if (n > 1 && t_[lead] == '0') return fail(why, "a number with a leading zero");
    if (p_ < t_.size() && t_[p_] == '.') {
      ++p_;
      if (digits() == 0) return fail(why, "no digits after a point");
    }
    if (p_ < t_.size() && (t_[p_] == 'e' || t_[p_] == 'E')) {
      ++p_;
      if (p_ < t_.size() && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
      if (digits() == 0) return fail(why, "no digits in an exponent");
    }
    v.kind = Json::Kind::number;
    // The text is kept as written beside the converted number, so that digits lost in a double can
    // still be compared.
    v.text.assign(t_.substr(start, p_ - start));
    v.number = std::strtod(v.text.c_str(), nullptr);
    // strtod gives infinity for a number such as 1e999, which the grammar allows but a double
    // cannot hold.
    if (!std::isfinite(v.number)) return fail(why, "a number beyond the range of a double");
    return true;
  }

  // A view, not a copy: the text must outlive the parser.
  std::string_view t_;
  // Byte offset of the next unread character, shared by all the reading methods; it does not pass
  // the end of the text.
  std::size_t p_ = 0;
};

// These four characters are also XML's white space, so the XML check uses this function too.
bool cifblank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Tests a prefix without regard to case; `word` must be given in lower case. Callers that need the
// exact keyword compare the length as well.
bool reserved(std::string_view token, std::string_view word) {
  if (token.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(token[i])) != word[i]) return false;
  }
  return true;
}

}  // namespace

bool validutf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8at(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Gives null when the key is absent, and also for a value that is no object, as it has no keys.
// The pointer goes into this value's own vector and is valid only while that is unchanged.
const Json* Json::member(std::string_view key) const {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return &members[i];
  }
  return nullptr;
}

bool parsejson(std::string_view text, Json& value, std::string& why) {
  // Reset first, so that nothing of an earlier parse mixes with the new tree.
  value = Json{};
  return JsonParser(text).document(value, why);
}

// file := { blank | comment | "data_"name | tag value | "loop_" tag+ value+ }
bool parsecif(std::string_view t, std::vector<CifBlock>& blocks, std::string& why) {
  blocks.clear();
  // As gemmi reads it: UTF-8 (Python decodes every value), control characters only inside
  // quotes or text fields, bare values printable ASCII.
  if (!validutf8(t)) return why = "not UTF-8", false;
  struct Token {
    std::string text;
    bool value_only = false;  // quoted or a text field: never a keyword or a tag
  };
  // The text is cut into tokens completely before any is interpreted, so a lexical error anywhere
  // is reported before an error of structure.
  std::vector<Token> tokens;
  std::size_t p = 0;
  // True only directly after a line end or at the start of the text. A semicolon opens a text
  // field just there; elsewhere it belongs to a bare value.
  bool linestart = true;
  while (p < t.size()) {
    const char c = t[p];
    if (c == '\n') {
      ++p;
      linestart = true;
      continue;
    }
    if (cifblank(c)) {
      ++p;
      linestart = false;
      continue;
    }
    // A # opens a comment only where a token could start; inside a bare value it is an ordinary
    // character. The line end is left for the loop, which then sets linestart.
    if (c == '#') {
      while (p < t.size() && t[p] != '\n') ++p;
      continue;
    }
    if (c == ';' && linestart) {
      // text field: to the next line that starts with a semicolon
      std::size_t q = t.find('\n', p);
      std::string text;
      if (q == std::string_view::npos) return why = "a text field not closed", false;
      // The field begins with the rest of the semicolon's own line, and further lines are joined
      // with a line feed. ";ab", "cd" and ";" on three lines give "ab\ncd", without a line feed at
      // the end.
      text.assign(t.substr(p + 1, q - p - 1));
      for (;;) {
        const std::size_t s = q + 1;
        if (s >= t.size()) return why = "a text field not closed", false;
        if (t[s] == ';') {
          p = s + 1;
          break;
        }
        q = t.find('\n', s);
        if (q == std::string_view::npos) return why = "a text field not closed", false;
        text.push_back('\n');
        text.append(t.substr(s, q - s));
      }
      if (p < t.size() && !cifblank(t[p])) return why = "text after a text field's end", false;
      tokens.push_back({text, true});
      linestart = false;
      continue;
    }
    linestart = false;
    if (c == '\'' || c == '"') {
      // ends at the same quote followed by a blank or the end of the line
      std::size_t q = p + 1;
      for (;; ++q) {
        if (q >= t.size() || t[q] == '\n')
          return why = "a quoted value not closed on its line", false;
        // A quote followed by something other than a blank is part of the value, so 'a'b' holds
        // a'b.
        if (t[q] == c && (q + 1 >= t.size() || cifblank(t[q + 1]))) break;
      }
      tokens.push_back({std::string(t.substr(p + 1, q - p - 1)), true});
      p = q + 1;
      continue;
    }
    std::size_t q = p;
    while (q < t.size() && !cifblank(t[q])) {
      // Bytes from 0x80 up are refused whether char is signed, where they are below '!', or
      // unsigned, where they are above '~'.
      if (t[q] < '!' || t[q] > '~') return why = "a bare value beyond printable ASCII", false;
      ++q;
    }
    tokens.push_back({std::string(t.substr(p, q - p)), false});
    p = q;
  }

  std::set<std::string> names;
  for (std::size_t i = 0; i < tokens.size();) {
    const Token& k = tokens[i];
    const std::string& s = k.text;
    // A quoted 'data_x' is a value and does not start a block, which is why the token's flag is
    // tested first.
    if (!k.value_only && reserved(s, "data_")) {
      if (s.size() == 5) return why = "a data block without a name", false;
      // Block names are compared in lower case, so data_A and data_a clash, but the block keeps
      // the name as written.
      std::string lower;
      for (char c : s.substr(5))
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      if (!names.insert(lower).second) return why = "the block name " + s + " twice", false;
      blocks.push_back(CifBlock{s.substr(5), {}, {}});
      ++i;
      continue;
    }
    if (blocks.empty()) return why = "'" + s + "' before the first data block", false;
    CifBlock& b = blocks.back();
    // A bare word that begins with a keyword is no value, whatever follows it, so it ends a loop's
    // values; the same word in quotes is a value.
    auto isvalue = [&](const Token& v) {
      if (v.value_only) return true;
      const std::string& x = v.text;
      if (x.empty() || x[0] == '_' || x[0] == '$' || x[0] == '[' || x[0] == ']') return false;
      return !reserved(x, "data_") && !reserved(x, "loop_") && !reserved(x, "save_") &&
             !reserved(x, "global_") && !reserved(x, "stop_");
    };
    auto addtag = [&](const std::string& tag) {
      std::string lower;
      for (char c : tag)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      if (b.values.count(lower) != 0) return false;
      // Indexing creates an empty entry, which marks the tag as used. Single tags and loop tags
      // share this map, so a repeat is found across both kinds.
      b.values[lower];
      return true;
    };
    // The length test makes this the exact keyword; a bare loop_x falls through to the last error
    // below.
    if (!k.value_only && reserved(s, "loop_") && s.size() == 5) {
      std::vector<std::string> tags;
      ++i;
      while (i < tokens.size() && !tokens[i].value_only && !tokens[i].text.empty() &&
             tokens[i].text[0] == '_') {
        std::string lower;
        for (char c : tokens[i].text)
          lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        if (!addtag(lower)) return why = "the tag " + tokens[i].text + " twice in a block", false;
        tags.push_back(lower);
        ++i;
      }
      if (tags.empty()) return why = "a loop without tags", false;
      std::size_t n = 0;
      while (i < tokens.size() && isvalue(tokens[i])) {
        // Values are dealt to the tags in turn: with two tags and the values 1 2 3 4, the first
        // column gets 1 and 3, the second 2 and 4.
        const std::string& tag = tags[n % tags.size()];
        // The flag records whether the column's first value was quoted, so it must be set before
        // that value is added.
        if (b.values[tag].empty()) b.quoted[tag] = tokens[i].value_only;
        b.values[tag].push_back(tokens[i].text);
        ++n, ++i;
      }
      // Rows must be complete: two tags with five values are refused, and so is a loop without
      // values.
      if (n == 0 || n % tags.size() != 0)
        return why = "a loop whose values do not fill its rows", false;
      continue;
    }
    if (!k.value_only && !s.empty() && s[0] == '_') {
      std::string lower;
      for (char c : s)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      if (!addtag(lower)) return why = "the tag " + s + " twice in a block", false;
      if (i + 1 >= tokens.size() || !isvalue(tokens[i + 1]))
        return why = "the tag " + s + " without a value", false;
      b.values[lower].push_back(tokens[i + 1].text);
      b.quoted[lower] = tokens[i + 1].value_only;
      i += 2;
      continue;
    }
    // Reached by a second value after a single tag, as in "_a 1 2", and by keywords that are not
    // handled here, such as save_.
    return why = "'" + s + "' where a tag or a keyword belongs", false;
  }
  return true;
}

// number := [+|-] (digits [. [digits]] | . digits) [(e|E) [+|-] digits] [( digits )]
bool cifnumber(std::string_view t, double& value, double& esd, bool& has_esd, int& place) {
  std::size_t p = 0;
  if (p < t.size() && (t[p] == '+' || t[p] == '-')) ++p;
  std::size_t int_digits = 0, decimals = 0;
  while (p < t.size() && isdigit(t[p])) ++p, ++int_digits;
  if (p < t.size() && t[p] == '.') {
    ++p;
    while (p < t.size() && isdigit(t[p])) ++p, ++decimals;
  }
  // "5." and ".5" pass, while "." or a sign alone has no digit and is refused.
  if (int_digits + decimals == 0) return false;
  int exponent = 0;
  std::size_t mantissa_end = p;
  if (p < t.size() && (t[p] == 'e' || t[p] == 'E')) {
    std::size_t q = p + 1;
    if (q < t.size() && (t[q] == '+' || t[q] == '-')) ++q;
    const std::size_t s = q;
    while (q < t.size() && isdigit(t[q])) ++q;
    if (q == s) return false;
    exponent = std::atoi(std::string(t.substr(p + 1, q - p - 1)).c_str());
    p = q;
  }
  value = std::strtod(std::string(t.substr(0, p)).c_str(), nullptr);
  (void)mantissa_end;
  // The power of ten of the last written digit: -3 for 5.640, and 3 - 1 = 2 for 1.2e3.
  place = exponent - static_cast<int>(decimals);
  has_esd = false;
  esd = 0;
  if (p < t.size() && t[p] == '(') {
    const std::size_t s = ++p;
    while (p < t.size() && isdigit(t[p])) ++p;
    if (p == s || p >= t.size() || t[p] != ')') return false;
    // The esd counts units of the last written digit, so 5.640(2) gives 2 * 10^-3 = 0.002 and
    // 1.2e3(4) gives 400.
    esd = std::strtod(std::string(t.substr(s, p - s)).c_str(), nullptr) * std::pow(10.0, place);
    has_esd = true;
    ++p;
  }
  // The whole text must be used up, so anything after the number or its parenthesis is refused,
  // even a blank.
  return p == t.size() && std::isfinite(value);
}

namespace {

bool namestart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':';
}
bool namechar(char c) { return namestart(c) || isdigit(c) || c == '-' || c == '.'; }

// Character data or an attribute value: no '<', every '&' a known entity or a character
// reference to a character XML allows.
bool xmltext(std::string_view s, std::string& why) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Character data arrives already cut at the next '<', so this test takes effect for attribute
    // values.
    if (s[i] == '<') return why = "a '<' in text", false;
    if (s[i] != '&') continue;
    const std::size_t semi = s.find(';', i);
    if (semi == std::string_view::npos) return why = "an '&' without its ';'", false;
    const std::string_view ref = s.substr(i + 1, semi - i - 1);
    if (ref == "lt" || ref == "gt" || ref == "amp" || ref == "quot" || ref == "apos") {
      i = semi;
      continue;
    }
    if (ref.size() >= 2 && ref[0] == '#') {
      // Only a small x marks hexadecimal. In &#X41; the X is left among the decimal digits and
      // refused.
      const bool hex = ref[1] == 'x';
      const std::string digits(ref.substr(hex ? 2 : 1));
      if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF"
                                                         : "0123456789") != std::string::npos) {
        return why = "a bad character reference", false;
      }
      // strtol stops at the largest long when the digits overflow, which lies outside the allowed
      // ranges, so the reference is refused.
      const long cp = std::strtol(digits.c_str(), nullptr, hex ? 16 : 10);
      const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
      if (!allowed) return why = "a character reference to a character XML does not allow", false;
      i = semi;
      continue;
    }
    return why = "an unknown entity &" + std::string(ref) + ";", false;
  }
  return true;
}

}  // namespace

// document := [prolog] [comments] element [comments]
bool wellformedxml(std::string_view t, std::string& why, std::vector<std::string>* elements,
                   std::vector<std::map<std::string, std::string>>* attributes) {
  if (!validutf8(t)) return why = "not UTF-8", false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const auto u = static_cast<unsigned char>(t[i]);
    if (u < 0x20 && t[i] != '\t' && t[i] != '\n' && t[i] != '\r')
      return why = "a control character", false;
    // U+FFFE and U+FFFF are not XML characters
    if (u == 0xEF && i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(t[i + 2]) == 0xBE ||
         static_cast<unsigned char>(t[i + 2]) == 0xBF)) {
      return why = "a non-character", false;
    }
  }
  // Names of the elements opened and not yet closed, innermost last.
  std::vector<std::string> open;
  bool root_done = false, root_seen = false;
  std::size_t p = 0;
  // The declaration is accepted only at the first byte, and just its end is looked for.
  if (t.substr(0, 5) == "<?xml") {
    const std::size_t e = t.find("?>");
    if (e == std::string_view::npos) return why = "the declaration not closed", false;
    p = e + 2;
  }
  while (p < t.size()) {
    const std::size_t lt = t.find('<', p);
    const std::string_view text = t.substr(p, (lt == std::string_view::npos ? t.size() : lt) - p);
    // Outside the root only blanks may stand between tags, so a character reference is refused
    // there too.
    if (open.empty()) {
      if (text.find_first_not_of(" \t\r\n") != std::string_view::npos)
        return why = "text outside the root", false;
    } else if (!xmltext(text, why)) {
      return false;
    }
    if (lt == std::string_view::npos) break;
    p = lt;
    if (t.substr(p, 4) == "<!--") {
      // The first "--" after the opening must be the one that ends the comment, so <!-- a -- b -->
      // is refused.
      const std::size_t e = t.find("--", p + 4);
      if (e == std::string_view::npos || t.substr(e, 3) != "-->")
        return why = "a comment with -- or not closed", false;
      p = e + 3;
      continue;
    }
    if (t.substr(p, 9) == "<![CDATA[") {
      if (open.empty()) return why = "CDATA outside the root", false;
      // The content is skipped without the entity test, as '<' and '&' are plain characters there;
      // the character checks above have covered it.
      const std::size_t e = t.find("]]>", p);
      if (e == std::string_view::npos) return why = "CDATA not closed", false;
      p = e + 3;
      continue;
    }
    if (t.substr(p, 2) == "<?") {
      const std::size_t e = t.find("?>", p);
      if (e == std::string_view::npos) return why = "a processing instruction not closed", false;
      p = e + 2;
      continue;
    }
    // Comments and CDATA have been handled by now, so what is left is a declaration such as
    // DOCTYPE, which is not accepted.
    if (t.substr(p, 2) == "<!") return why = "a declaration inside the document", false;
    const bool closing = t.substr(p, 2) == "</";
    std::size_t q = p + (closing ? 2 : 1);
    const std::size_t ns = q;
    if (q >= t.size() || !namestart(t[q])) return why = "a tag without a name", false;
    while (q < t.size() && namechar(t[q])) ++q;
    const std::string name(t.substr(ns, q - ns));
    if (closing) {
      while (q < t.size() && cifblank(t[q])) ++q;
      if (q >= t.size() || t[q] != '>') return why = "a closing tag not closed", false;
      // A closing tag must name the innermost open element: <a><b></a> fails at </a> because b is
      // still open.
      if (open.empty() || open.back() != name)
        return why = "</" + name + "> closes no open <" + name + ">", false;
      open.pop_back();
      if (open.empty()) root_done = true;
      p = q + 1;
      continue;
    }
    if (root_done) return why = "a second root element", false;
    root_seen = true;
    std::map<std::string, std::string> attrs;
    for (;;) {
      // If the cursor has not moved over a blank, two attributes touch, as in a="1"b="2", and the
      // tag is refused.
      const std::size_t before = q;
      while (q < t.size() && cifblank(t[q])) ++q;
      if (q >= t.size()) return why = "a tag not closed", false;
      if (t[q] == '>' || t.substr(q, 2) == "/>") break;
      if (q == before) return why = "no blank before an attribute", false;
      const std::size_t as = q;
      if (!namestart(t[q])) return why = "a bad attribute name", false;
      while (q < t.size() && namechar(t[q])) ++q;
      const std::string attr(t.substr(as, q - as));
      while (q < t.size() && cifblank(t[q])) ++q;
      if (q >= t.size() || t[q] != '=') return why = "an attribute without a value", false;
      ++q;
      while (q < t.size() && cifblank(t[q])) ++q;
      if (q >= t.size() || (t[q] != '"' && t[q] != '\''))
        return why = "an attribute value not quoted", false;
      const char quote = t[q];
      // The value runs to the next quote of the same kind, so the other kind may stand inside it.
      const std::size_t e = t.find(quote, q + 1);
      if (e == std::string_view::npos) return why = "an attribute value not closed", false;
      const std::string_view v = t.substr(q + 1, e - q - 1);
      if (!xmltext(v, why)) return false;
      if (!attrs.emplace(attr, std::string(v)).second)
        return why = "the attribute " + attr + " twice", false;
      q = e + 1;
    }
    // Both lists are added to at the same moment, in the order of the start tags, so equal indexes
    // mean the same element if the caller passes both empty. Attribute values are stored as
    // written, with their entities undecoded.
    if (elements != nullptr) elements->push_back(name);
    if (attributes != nullptr) attributes->push_back(attrs);
    if (t[q] == '/') {
      // A self-closing element is not put on the stack; with nothing open it is the root itself,
      // which is then complete.
      if (open.empty()) root_done = true;
      p = q + 2;
    } else {
      open.push_back(name);
      p = q + 1;
    }
  }
  // A text of blanks, comments or processing instructions alone gets through the loop and is
  // refused here.
  if (!root_seen) return why = "no root element", false;
  if (!open.empty()) return why = "<" + open.back() + "> not closed", false;
  return true;
}

}  // namespace fuzzing
