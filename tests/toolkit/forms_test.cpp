// A form built from a stored definition through what its class publishes, in whichever
// implementation the toolkit has.
#include "toolkit/application.h"
#include "toolkit/controls.h"
#include "toolkit/forms.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace pathplot {
namespace {

// Gives ReadForm something to fill: the control fields start null and are set to the controls made
// for them, while the handlers write to calls, with a question mark when Sender is not the
// expected object.
class TTestForm : public TForm {
public:
  TButton* Button1 = nullptr;
  TButton* Button2 = nullptr;
  TImage* Image1 = nullptr;
  std::string calls;

  void FormCreate(TObject* Sender) { calls += Sender == this ? "create;" : "create?;"; }
  void Button1Click(TObject* Sender) { calls += Sender == Button1 ? "click1;" : "click?;"; }

  // Links the names a definition may use to the members they stand for, first fields, then
  // handlers. The table is built at the first call and shared by every form of the class.
  static const TFormClass& Published() {
    static const TFormClass published{"TTestForm",
                                      {Publish("Button1", &TTestForm::Button1),
                                       Publish("Button2", &TTestForm::Button2),
                                       Publish("Image1", &TTestForm::Image1)},
                                      {Publish("FormCreate", &TTestForm::FormCreate),
                                       Publish("Button1Click", &TTestForm::Button1Click)}};
    return published;
  }
};

// Initialize and Run enclose the whole suite, not each test, so the forms of all its tests are
// made between them.
class ReadFormTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Application.Initialize(); }
  // With no form Run returns at once, ending the windowing layer as a program's end does.
  static void TearDownTestSuite() { Application.Run(); }
};

bool SameRect(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// Button2 comes first in the definition but last in TabOrder, so the checks can tell the order of
// making from the tab order.
TEST_F(ReadFormTest, AppliesPropertiesMakesControlsAndBindsHandlers) {
  TTestForm form;
  ReadForm(form, TTestForm::Published(), R"(
object Test1: TTestForm
  Left = 30
  Top = 40
  Width = 300
  Height = 100
  ClientHeight = 120
  Caption = 'Tést ''1'''
  Font.Height = -12
  OnCreate = FormCreate
  object Button2: TButton
    Left = 5
    Top = 6
    Width = 70
    Height = 20
    Caption = 'two'
    TabOrder = 1
  end
  object Image1: TImage
    Width = 50
    Height = 40
  end
  object Button1: TButton
    Caption = 'one'
    OnClick = Button1Click
    TabOrder = 0
  end
end
)");
  EXPECT_EQ(form.Name, "Test1");
  EXPECT_EQ(form.Caption(), "Tést '1'");
  // ClientHeight = 120 comes after Height = 100 and prevails; the width stays 300.
  EXPECT_TRUE(SameRect(form.ClientRect(), {0, 0, 300, 120}));
  EXPECT_EQ(form.Left(), 30);
  EXPECT_EQ(form.Top(), 40);
  ASSERT_EQ(form.Controls().size(), 3U);
  EXPECT_EQ(form.Controls()[0].get(), form.Button2);
  EXPECT_EQ(form.Controls()[1].get(), form.Image1);
  EXPECT_EQ(form.Controls()[2].get(), form.Button1);
  EXPECT_EQ(form.FindControl("Image1"), form.Image1);
  EXPECT_EQ(form.FindControl("Image2"), nullptr);
  EXPECT_EQ(form.Navigation().TabOrder(), (std::vector<TFocusable*>{form.Button1, form.Button2}))
      << "the stored TabOrder, not the order the buttons were made in";
  EXPECT_EQ(form.Button1->Caption(), "one");
  EXPECT_EQ(form.Button2->Caption(), "two");
  // Right and Bottom are sums: 5 + 70 = 75 and 6 + 20 = 26.
  EXPECT_TRUE(SameRect(form.Button2->BoundsRect(), {5, 6, 75, 26}));
  EXPECT_TRUE(SameRect(form.Image1->BoundsRect(), {0, 0, 50, 40}));
  // Must be asked before Canvas() is called: the raster comes with that call, here at the image's
  // width of 50.
  EXPECT_EQ(form.Image1->Picture(), nullptr) << "the raster comes with the canvas";
  EXPECT_EQ(form.Image1->Canvas()->Raster().Width(), 50);

  // ASSERT ends the test here if nothing was bound, before the handler is called.
  ASSERT_TRUE(form.OnCreate);
  form.OnCreate(&form);
  ASSERT_TRUE(form.Button1->OnClick);
  form.Button1->OnClick(form.Button1);
  EXPECT_FALSE(form.Button2->OnClick);
  EXPECT_EQ(form.calls, "create;click1;");
}

// A message begins with the name of the object concerned, the form's or the control's own, not a
// path through both. Edit1 could fail in two ways, as TTestForm has no such field either, and the
// row fixes that the unknown class is reported. Font.Height is taken as -12 in the test above, but
// 12 is refused as no such property.
TEST_F(ReadFormTest, WhatTheClassDoesNotHaveFails) {
  struct {
    const char* body;
    const char* message;
  } const rows[] = {
      {"Color = 5", "Form1.Color: no such property"},
      {"Left = 'x'", "Form1.Left: a whole number is needed"},
      {"Caption = 5", "Form1.Caption: a text in quotes is needed"},
      {"Font.Height = 12", "Form1.Font.Height: no such property"},
      {"OnCreate = 'FormCreate'", "Form1.OnCreate: a handler's name is needed"},
      {"OnCreate = FormDestroy", "Form1.OnCreate: TTestForm has no handler FormDestroy"},
      {"object Button3: TButton\nend", "Button3: TTestForm has no such field"},
      {"object Button1: TImage\nend", "Button1: the field of TTestForm does not take a TImage"},
      {"object Edit1: TEdit\nend", "Edit1: no control class TEdit"},
      {"object Image1: TImage\nCaption = 'x'\nend", "Image1.Caption: no such property"},
      {"object Image1: TImage\nTabOrder = 0\nend", "Image1.TabOrder: no such property"},
      {"object Image1: TImage\nOnClick = Button1Click\nend", "Image1.OnClick: no such property"},
  };
  for (const auto& row : rows) {
    // A new form for each row, so that what a failed reading left behind cannot reach the next.
    TTestForm form;
    try {
      ReadForm(form, TTestForm::Published(),
               std::string("object Form1: TTestForm\n") + row.body + "\nend\n");
      ADD_FAILURE() << "no failure for: " << row.body;
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message, row.message) << row.body;
    }
  }
  // The definition is well formed, but it names TForm1 where the published class is TTestForm, and
  // the two must match.
  TTestForm form;
  EXPECT_THROW(ReadForm(form, TTestForm::Published(), "object Form1: TForm1\nend\n"), EReadError)
      << "a definition of another class";
}

} // namespace
} // namespace pathplot
