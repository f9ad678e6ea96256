/*
 * Checks that shellQuoted wraps text in single quotes and turns each apostrophe into '\'' (close,
 * escaped apostrophe, reopen), while $, backticks, backslashes and newlines pass through
 * unchanged.
 */
#include "prepare/shell_quoting.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(ShellQuoting, SingleQuotedWords) {
  struct Case {
    std::string text, word;
  };
  const Case cases[] = {
      {"", "''"},
      {"plain", "'plain'"},
      {"it's", "'it'\\''s'"},
      {"''", "''\\'''\\'''"},
      {"a b $HOME `x` \\n \"q\"\nline", "'a b $HOME `x` \\n \"q\"\nline'"},
      {"e\xcc\x81'", "'e\xcc\x81'\\'''"},  // an apostrophe after a combining mark
  };
  for (const Case& c : cases) EXPECT_EQ(shellQuoted(c.text), c.word) << c.text;
}

}  // namespace
}  // namespace tolvane
