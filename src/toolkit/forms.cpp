#include "toolkit/forms.h"

#include "toolkit/controls.h"
#include "toolkit/definition.h"

#include <algorithm>
#include <utility>

namespace pathplot {

namespace {

std::string Where(const TComponent& component, const TStoredProperty& property) {
  return component.Name + "." + property.Name;
}

int Number(const TComponent& owner, const TStoredProperty& property) {
  if (const int* value = std::get_if<int>(&property.Value))
    return *value;
  throw EReadError(Where(owner, property) + ": a whole number is needed");
}

const std::string& Text(const TComponent& owner, const TStoredProperty& property) {
  if (const auto* value = std::get_if<std::string>(&property.Value))
    return *value;
  throw EReadError(Where(owner, property) + ": a text in quotes is needed");
}

TNotifyEvent Handler(TForm& form, const TFormClass& published, const TComponent& owner,
                     const TStoredProperty& property) {
  const auto* name = std::get_if<TStoredName>(&property.Value);
  if (name == nullptr)
    throw EReadError(Where(owner, property) + ": a handler's name is needed");
  for (const TFormClass::TMethod& method : published.Methods)
    if (method.Name == name->Text)
      return method.Bind(form);
  throw EReadError(Where(owner, property) + ": " + std::string(published.ClassName) +
                   " has no handler " + name->Text);
}

[[noreturn]] void Unknown(const TComponent& owner, const TStoredProperty& property) {
  throw EReadError(Where(owner, property) + ": no such property");
}

void SetFormProperty(TForm& form, const TFormClass& published, const TStoredProperty& property) {
  const std::string& name = property.Name;
  if (name == "Left")
    form.SetLeft(Number(form, property));
  else if (name == "Top")
    form.SetTop(Number(form, property));
  else if (name == "Width" || name == "ClientWidth")
    form.SetClientWidth(Number(form, property));
  else if (name == "Height" || name == "ClientHeight")
    form.SetClientHeight(Number(form, property));
  else if (name == "Caption")
    form.SetCaption(Text(form, property));
  else if (name == "Font.Height" && Number(form, property) < 0)
    form.SetFontHeight(-Number(form, property));
  else if (name == "OnCreate")
    form.OnCreate = Handler(form, published, form, property);
  else
    Unknown(form, property);
}

// Sets one property of `control`; a TabOrder goes into `tabOrder`, which only controls that Tab
// reaches have.
void SetControlProperty(TForm& form, const TFormClass& published, TControl& control,
                        const TStoredProperty& property, int* tabOrder) {
  const std::string& name = property.Name;
  TRect bounds = control.BoundsRect();
  auto* button = dynamic_cast<TButton*>(&control);
  if (name == "Left") {
    const int left = Number(control, property);
    control.SetBoundsRect({left, bounds.Top, left + bounds.Right - bounds.Left, bounds.Bottom});
  } else if (name == "Top") {
    const int top = Number(control, property);
    control.SetBoundsRect({bounds.Left, top, bounds.Right, top + bounds.Bottom - bounds.Top});
  } else if (name == "Width") {
    control.SetBoundsRect(
        {bounds.Left, bounds.Top, bounds.Left + Number(control, property), bounds.Bottom});
  } else if (name == "Height") {
    control.SetBoundsRect(
        {bounds.Left, bounds.Top, bounds.Right, bounds.Top + Number(control, property)});
  } else if (name == "TabOrder" && tabOrder != nullptr) {
    *tabOrder = Number(control, property);
  } else if (name == "Caption" && button != nullptr) {
    button->SetCaption(Text(control, property));
  } else if (name == "OnClick" && button != nullptr) {
    button->OnClick = Handler(form, published, control, property);
  } else {
    Unknown(control, property);
  }
}

TControl& AddControl(TForm& form, const TStoredObject& stored) {
  if (stored.ClassName == "TButton")
    return form.Add<TButton>();
  if (stored.ClassName == "TImage")
    return form.Add<TImage>();
  throw EReadError(stored.Name + ": no control class " + stored.ClassName);
}

void StoreInField(TForm& form, const TFormClass& published, TControl& control,
                  const TStoredObject& stored) {
  for (const TFormClass::TField& field : published.Fields)
    if (field.Name == stored.Name) {
      if (!field.Set(form, control))
        throw EReadError(stored.Name + ": the field of " + std::string(published.ClassName) +
                         " does not take a " + stored.ClassName);
      return;
    }
  throw EReadError(stored.Name + ": " + std::string(published.ClassName) + " has no such field");
}

} // namespace

TControl* TForm::FindControl(std::string_view name) const {
  for (const auto& control : controls_)
    if (control->Name == name)
      return control.get();
  return nullptr;
}

void TForm::SetTabOrder(const std::vector<TControl*>& order) {
  // Buttons are the controls that Tab reaches.
  std::vector<TButton*> buttons;
  for (TControl* control : order)
    if (auto* button = dynamic_cast<TButton*>(control))
      buttons.push_back(button);
  navigation_.SetTabOrder({buttons.begin(), buttons.end()});
  SetNativeTabOrder(buttons);
}

void ReadForm(TForm& form, const TFormClass& published, std::string_view text) {
  const TStoredObject stored = ParseDefinition(text);
  if (stored.ClassName != published.ClassName)
    throw EReadError("The definition of " + stored.ClassName + " is not one of " +
                     std::string(published.ClassName));
  form.Name = stored.Name;
  for (const TStoredProperty& property : stored.Properties)
    SetFormProperty(form, published, property);
  // Without a stored TabOrder, a control takes the next place after those made before it.
  std::vector<std::pair<int, TControl*>> tabOrder;
  for (const TStoredObject& child : stored.Children) {
    TControl& control = AddControl(form, child);
    control.Name = child.Name;
    if (control.TabStop())
      tabOrder.emplace_back(static_cast<int>(tabOrder.size()), &control);
    int* order = control.TabStop() ? &tabOrder.back().first : nullptr;
    for (const TStoredProperty& property : child.Properties)
      SetControlProperty(form, published, control, property, order);
    StoreInField(form, published, control, child);
  }
  std::stable_sort(tabOrder.begin(), tabOrder.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TControl*> order;
  order.reserve(tabOrder.size());
  for (const auto& entry : tabOrder)
    order.push_back(entry.second);
  form.SetTabOrder(order);
}

} // namespace pathplot
