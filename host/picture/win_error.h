// The system's own text for a Windows error code or HRESULT, trimmed of its
// line end and final full stop, for messages that name what failed.
#pragma once

#include <windows.h>

#include <string>

namespace host {

// "The specified module could not be found"; "error N" where the system has
// no text. A "%1" placeholder reads "the file".
std::string system_message(DWORD code);

// An HRESULT's text followed by its code: "... (0x88982F50)".
std::string hresult_message(HRESULT hr);

}  // namespace host
