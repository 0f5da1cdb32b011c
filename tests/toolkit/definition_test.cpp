// Reading the text of a stored form definition.
#include "toolkit/definition.h"

#include <gtest/gtest.h>

#include <string>

namespace pathplot {
namespace {

// The text mixes what may vary in layout: blank lines around the object, \r\n beside \n, a tab,
// and spaces or none around the colon and the equals sign.
TEST(ParseDefinition, ObjectsPropertiesAndValuesInOrder) {
  const TStoredObject parsed = ParseDefinition("\n"
                                               "object Form1: TForm1\r\n"
                                               "  Left = -343\n"
                                               "\t Caption = 'it''s ''x'''\n"
                                               "  Font.Height=-12\n"
                                               "  OnCreate = FormCreate\n"
                                               "  object Image1 : TImage\n"
                                               "  end\n"
                                               "  object Button1: TButton\n"
                                               "    Caption = ''\n"
                                               "    TabOrder = 2147483647\n"
                                               "  end\n"
                                               "end\n\n");
  // The form of a value chooses its type: digits with an optional minus give a number, quotes a
  // string, and a bare word a TStoredName, so a handler's name can't be taken for a text. Inside
  // quotes, two quotes stand for one: 'it''s ''x''' is it's 'x'. 2147483647 is the largest signed
  // number of 32 bits.
  const TStoredObject expected{
      "Form1",
      "TForm1",
      {{"Left", -343},
       {"Caption", std::string("it's 'x'")},
       {"Font.Height", -12},
       {"OnCreate", TStoredName{"FormCreate"}}},
      {{"Image1", "TImage", {}, {}},
       {"Button1", "TButton", {{"Caption", std::string()}, {"TabOrder", 2147483647}}, {}}}};
  EXPECT_EQ(parsed, expected);
}

TEST(ParseDefinition, WhatIsNoDefinitionFailsWithItsLine) {
  struct {
    const char* text;
    const char* message;
  } const rows[] = {
      {"", "line 0: no object"},
      {"Left = 1\n", "line 1: expected object NAME: CLASS"},
      {"object Form1\nend\n", "line 1: an object needs NAME: CLASS"},
      {"object Form1: 1x\nend\n", "line 1: an object needs NAME: CLASS"},
      {"object A: TA\n  Left 1\nend\n", "line 2: expected NAME = VALUE, object or end"},
      {"object A: TA\n  2x = 1\nend\n", "line 2: not a property name: 2x"},
      {"object A: TA\n  Left =\nend\n", "line 2: no value for Left"},
      {"object A: TA\n  Left = 2147483648\nend\n",
       "line 2: not a whole number of 32 bits: 2147483648"},
      {"object A: TA\n  Left = 12px\nend\n", "line 2: not a whole number of 32 bits: 12px"},
      {"object A: TA\n  Caption = 'open\nend\n", "line 2: no closing quote"},
      {"object A: TA\n  Caption = 'a' b\nend\n", "line 2: text after the closing quote"},
      {"object A: TA\n  OnCreate = a b\nend\n", "line 2: not a value: a b"},
      {"object A: TA\n  object B: TB\nend\n", "line 3: no end for A"},
      {"object A: TA\nend\nend\n", "line 3: text after the end of A"},
  };
  for (const auto& row : rows) {
    try {
      ParseDefinition(row.text);
      // Reached only when nothing was thrown; it records the failure and the loop goes on to the
      // next row.
      ADD_FAILURE() << "no failure for: " << row.text;
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message, std::string("Form definition, ") + row.message) << row.text;
    }
  }
}

} // namespace
} // namespace pathplot
