// The one error dialog and the texts it shows.
#pragma once

#include <string>

namespace pathplot {

// The dialog's text for a failure's message: the message with a full stop made sure of, then the
// two instructions; carriage returns (code 13) break the lines.
std::string ExceptionDialogText(const std::string& message);

// The executable's file name without its folder and without the extension that starts at its last
// "." ("/usr/bin/pathplot" gives "pathplot").
std::string TitleFromExecutable(const std::string& path);

// Shows the modal error dialog and waits: true for OK; Cancel, Escape and closing give false.
// `title` is UTF-8; `text` is 8-bit bytes with carriage returns for line breaks.
bool AskErrorDialog(const std::string& title, const std::string& text);

} // namespace pathplot
