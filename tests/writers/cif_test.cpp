// The CIF document's block names: from the files' base names, unique within the document without
// regard to case, in a table that stays compact for runs of any length.
#include "writers/cif.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string blockline(writers::CifDocument& doc, const std::string& file, bool failed = false) {
  results::DataSetOutcome o;
  o.file = file;
  if (failed) o.error = "cannot be opened";
  std::ostringstream out;
  writers::writecif(out, doc, o);
  const std::string text = out.str();
  return text.substr(0, text.find('\n'));
}

TEST(CifDocument, BlockNamesUniqueWithoutCase) {
  writers::CifDocument doc;
  struct Case {
    const char* file;
    bool failed;
    const char* want;  // the block's first line; empty: no block
  };
  const Case cases[] = {
      {"a/T.tva", false, "data_T"},
      {"b/t.TVA", false, "data_t_2"},  // t is T without case
      {"x.tva", true, ""},             // a failed data set takes no name
      {"x.tva", false, "data_x"},
      {"T_2.tva", false, "data_T_2_2"},  // t_2 was given to b/t.TVA
      {"c/T.tva", false, "data_T_3"},
      {"my set.tva", false, "data_my_set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(blockline(doc, c.file, c.failed), c.want);
  }
  EXPECT_EQ(doc.count, 6u);
}

TEST(CifDocument, NameTableHoldsEveryNameOnce) {
  writers::CifDocument doc;
  for (int i = 0; i < 5000; ++i) writers::usecifname(doc, "n" + std::to_string(i));
  writers::usecifname(doc, "n17");  // again: no second entry
  EXPECT_EQ(doc.count, 5000u);
  for (int i = 0; i < 5000; ++i)
    ASSERT_TRUE(writers::cifnameused(doc, "n" + std::to_string(i))) << i;
  for (const char* absent : {"n5000", "n", "", "n-1", "n01"})
    EXPECT_FALSE(writers::cifnameused(doc, absent)) << absent;
  // A few bytes a name: the names themselves and at most four slots of four bytes each.
  EXPECT_LE(doc.slots.size(), 4u * 5000);
}

}  // namespace
