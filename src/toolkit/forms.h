// A top-level window built from a stored definition, and what a form class publishes to it.
#pragma once

#include "failures/failures.h"
#include "toolkit/classes.h"
#include "toolkit/navigation.h"

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pathplot {

class TButton;
class TForm;

// What a form class lets its stored definition name, as the definition spells it: its name, the
// fields that take its controls, and the handlers that its events are bound to.
struct TFormClass {
  struct TField {
    std::string_view Name;
    // Stores the control in the field; false if the control is not of the field's class.
    std::function<bool(TForm& form, TComponent& control)> Set;
  };
  struct TMethod {
    std::string_view Name;
    std::function<TNotifyEvent(TForm& form)> Bind;
  };

  std::string_view ClassName;
  std::vector<TField> Fields;
  std::vector<TMethod> Methods;
};

// A field of form class T for a control: Publish("Button1", &TForm1::Button1).
template <class T, class C> TFormClass::TField Publish(std::string_view name, C* T::*field) {
  return {name, [field](TForm& form, TComponent& control) {
            auto* typed = dynamic_cast<C*>(&control);
            if (typed != nullptr)
              static_cast<T&>(form).*field = typed;
            return typed != nullptr;
          }};
}

// A handler of form class T: Publish("Button1Click", &TForm1::Button1Click).
template <class T> TFormClass::TMethod Publish(std::string_view name, void (T::*method)(TObject*)) {
  return {name, [method](TForm& form) -> TNotifyEvent {
            T* self = &static_cast<T&>(form);
            return [self, method](TObject* Sender) { (self->*method)(Sender); };
          }};
}

// Left and Top place the outer corner of the window, frame included; the client size is the
// area inside the frame. Built hidden; the application shows it.
class TForm : public TComponent {
public:
  TForm();
  ~TForm() override;

  int Left() const;
  int Top() const;
  void SetLeft(int left);
  void SetTop(int top);
  void SetClientWidth(int width);
  void SetClientHeight(int height);
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  // The height of the characters of the font that the form's controls take over, in pixels:
  // captions keep their size, and so fit their fixed buttons, whatever the screen's resolution.
  void SetFontHeight(int pixels);

  // The client area at its current size: (0, 0, width, height).
  TRect ClientRect() const;

  // Makes a control of class C with this form as parent; the form owns it.
  template <std::derived_from<TControl> C> C& Add() {
    auto control = std::make_unique<C>(*this);
    C& added = *control;
    controls_.push_back(std::move(control));
    return added;
  }
  const std::vector<std::unique_ptr<TControl>>& Controls() const { return controls_; }
  TControl* FindControl(std::string_view name) const;
  // Tab and the arrow keys go through these controls in this order.
  void SetTabOrder(const std::vector<TControl*>& order);
  // The keyboard and focus rules, which the windowing layer feeds with its events.
  TNavigation& Navigation() { return navigation_; }

  TNotifyEvent OnCreate;

  class Native;
  Native& Handle() const { return *native_; }

private:
  // The windowing layer's own notion of the tab order, for whoever walks the window's children.
  void SetNativeTabOrder(const std::vector<TButton*>& order);

  std::unique_ptr<Native> native_;
  TNavigation navigation_;
  // Freed before the rules and the window, the last made first.
  std::vector<std::unique_ptr<TControl>> controls_;
};

// Applies the stored definition `text` to `form`, whose class publishes `published`: sets the
// form's properties, makes its controls in their order, stores them in the fields and binds the
// events to the handlers named. Raises EReadError for text that is no definition, a class,
// property, field or handler that is not known, or a value of the wrong kind.
void ReadForm(TForm& form, const TFormClass& published, std::string_view text);

} // namespace pathplot
