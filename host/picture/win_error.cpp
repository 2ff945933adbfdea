/*
 * Turns Windows error numbers into one line of text: system_message fetches and trims the system's
 * wording, and hresult_message builds on it and adds the code in hexadecimal.
 */
#include "picture/win_error.h"

#include <cstdio>

namespace host {

std::string system_message(DWORD code) {
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s = text ? text : "";
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, so it is freed here once
  // copied.
  if (text) LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
  if (s.empty()) return "error " + std::to_string(code);
  // Some texts have a placeholder for the file name ("Bad EXE format for %1").
  for (size_t at; (at = s.find("%1")) != std::string::npos;) s.replace(at, 2, "the file");
  return s;
}

std::string hresult_message(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  std::string s = system_message(static_cast<DWORD>(hr));
  // The fallback holds the number in decimal; it is replaced by the hexadecimal form, not followed
  // by it.
  if (s.rfind("error ", 0) == 0) return std::string("error ") + code;
  return s + " (" + code + ")";
}

}  // namespace host
