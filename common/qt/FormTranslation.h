#pragma once
// Translation of a window's texts when it is created: its title, the texts of labels, buttons, check
// boxes and group boxes, menus and their actions, the actions' texts, tool tips and status tips (the
// hints), tab titles and the widgets' tool tips and status tips. Each text goes through the translation
// lookup in its Windows-1252 form.

#include <functional>
#include <string>

#include "platform/Translation.h"

class QWidget;

namespace tervio {

using TTranslateFunction = std::function<std::string(const std::string&)>;

// Translates the texts of form and of everything inside it, each text once.
void TranslateComponent(QWidget* form, const TTranslateFunction& translate = platform::Translate);

}  // namespace tervio
