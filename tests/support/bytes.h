#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace wirpel::testing {

// Bytes as a readable C-like string: printable ASCII as it is, everything else
// escaped ("\r\n", "\x1b").
inline std::string escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\r') text += "\\r";
    else if (c == '\n') text += "\\n";
    else if (c == '\\') text += "\\\\";
    else if (c >= 0x20 && c < 0x7f) text += static_cast<char>(c);
    else {
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return text;
}

// Compares two byte strings whole; a mismatch shows both sides escaped and the
// first offset where they differ.
inline ::testing::AssertionResult bytesEqual(const char* actualExpr, const char* expectedExpr,
                                             std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t offset = 0;
  while (offset < actual.size() && offset < expected.size() && actual[offset] == expected[offset])
    ++offset;
  return ::testing::AssertionFailure()
         << actualExpr << " differs from " << expectedExpr << " at offset " << offset << "\n"
         << "  actual   (" << actual.size() << " bytes): \"" << escaped(actual) << "\"\n"
         << "  expected (" << expected.size() << " bytes): \"" << escaped(expected) << "\"";
}

#define EXPECT_BYTES(actual, expected) \
  EXPECT_PRED_FORMAT2(::wirpel::testing::bytesEqual, actual, expected)

}  // namespace wirpel::testing
