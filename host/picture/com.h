// The platform's component objects as the picture codecs use them: one holder
// that releases what it holds, COM for the calling thread while it is in use,
// the codec factory, and the bytes of a memory stream.
#pragma once

#include <objbase.h>
#include <wincodec.h>

#include <string>
#include <vector>

namespace host {

// Owns one reference; releases it when destroyed or reset.
template <typename T>
class Com {
 public:
  Com() = default;
  ~Com() { reset(); }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  Com(Com&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Com& operator=(Com&& other) noexcept {
    if (this != &other) reset(), p_ = other.p_, other.p_ = nullptr;
    return *this;
  }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T** out() {
    reset();
    return &p_;
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Thread: the calling thread, for the object's life. COM (multithreaded) is
// initialised on construction and uninitialised on destruction when that
// succeeded; a thread that already has COM keeps it.
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT hr_;
};

// Throws std::runtime_error("WHAT: the system's text (0x...)") when `hr` failed.
void check_hr(HRESULT hr, const std::string& what);
// The imaging factory; throws "WHAT: the system's text" when there is none.
Com<IWICImagingFactory> make_imaging_factory(const std::string& what);
// Everything written to a memory stream made by CreateStreamOnHGlobal.
std::vector<uint8_t> stream_bytes(IStream* memory, const std::string& what);
// A file name for the wide-character APIs.
std::wstring wide(const std::string& s);

}  // namespace host
