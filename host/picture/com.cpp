/*
 * Turns failed COM results into exceptions led by the caller's words; the factory and stream
 * helpers report through that same check.
 */
#include "picture/com.h"

#include <cstring>
#include <stdexcept>

#include "picture/win_error.h"

namespace host {

void check_hr(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) throw std::runtime_error(what + ": " + hresult_message(hr));
}

Com<IWICImagingFactory> make_imaging_factory(const std::string& what) {
  Com<IWICImagingFactory> factory;
  check_hr(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                            reinterpret_cast<void**>(factory.out())),
           what);
  return factory;
}

std::vector<uint8_t> stream_bytes(IStream* memory, const std::string& what) {
  HGLOBAL global = nullptr;
  // The stream still owns this handle, so it is unlocked below but not freed.
  check_hr(GetHGlobalFromStream(memory, &global), what);
  STATSTG stat{};
  // The block can be larger than what was written, so the length comes from the stream.
  check_hr(memory->Stat(&stat, STATFLAG_NONAME), what);
  std::vector<uint8_t> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  const void* data = GlobalLock(global);
  if (data == nullptr) throw std::runtime_error(what + ": memory stream unreadable");
  if (!bytes.empty()) std::memcpy(bytes.data(), data, bytes.size());
  GlobalUnlock(global);
  return bytes;
}

std::wstring wide(const std::string& s) {
  const int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
  // n counts the terminator: "a.png" gives 6, so 5 characters are kept; a failed conversion (0)
  // gives an empty string.
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), n);
  return w;
}

}  // namespace host
