#include "toolkit/dialog.h"

namespace pathplot {

std::string ExceptionDialogText(const std::string& message) {
  std::string shown = message;
  if (!shown.empty() && shown.back() != '.')
    shown += '.';
  return shown +
         "\r\rPress OK to ignore and risk data corruption.\rPress Cancel to kill the program.";
}

std::string TitleFromExecutable(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (const auto dot = name.rfind('.'); dot != std::string::npos)
    name.erase(dot);
  return name;
}

} // namespace pathplot
