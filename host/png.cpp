// PNG files through the platform's image codecs (WIC).
#include <objbase.h>
#include <wincodec.h>

#include <stdexcept>

#include "render.h"

namespace host {

namespace {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// COM for the calling thread, for as long as the codecs are in use.
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }

 private:
  HRESULT hr_;
};

std::wstring wide(const std::string& s) {
  const int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), n);
  return w;
}

std::string describe(HRESULT hr) {
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 static_cast<DWORD>(hr), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  char code[16];
  wsprintfA(code, "0x%08lX", static_cast<unsigned long>(hr));
  std::string s = text ? text : "";
  if (text) LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s.empty() ? std::string("error ") + code : s + " (" + code + ")";
}

void check(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) throw std::runtime_error(what + ": " + describe(hr));
}

IWICImagingFactory* factory(ComPtr<IWICImagingFactory>& holder) {
  check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                         reinterpret_cast<void**>(holder.out())),
        "image codecs unavailable");
  return holder.get();
}

}  // namespace

void write_png(const Image& image, const std::string& path) {
  if (image.width <= 0 || image.height <= 0) throw std::runtime_error(path + ": empty picture");
  ComScope com;
  ComPtr<IWICImagingFactory> wic;
  factory(wic);
  const std::string what = "cannot write " + path;
  ComPtr<IWICStream> stream;
  check(wic->CreateStream(stream.out()), what);
  check(stream->InitializeFromFilename(wide(path).c_str(), GENERIC_WRITE), what);
  ComPtr<IWICBitmapEncoder> encoder;
  check(wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out()), what);
  check(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), what);
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> options;
  check(encoder->CreateNewFrame(frame.out(), options.out()), what);
  check(frame->Initialize(options.get()), what);
  check(frame->SetSize(image.width, image.height), what);
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  check(frame->SetPixelFormat(&format), what);
  if (!IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) throw std::runtime_error(what + ": 24-bit pixels refused");

  const UINT stride = (static_cast<UINT>(image.width) * 3 + 3) & ~3u;
  std::vector<BYTE> rows(static_cast<size_t>(stride) * image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.at(x, y);
      BYTE* q = &rows[static_cast<size_t>(y) * stride + 3 * x];
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
  check(frame->WritePixels(image.height, stride, static_cast<UINT>(rows.size()), rows.data()), what);
  check(frame->Commit(), what);
  check(encoder->Commit(), what);
}

Image read_png(const std::string& path) {
  ComScope com;
  ComPtr<IWICImagingFactory> wic;
  factory(wic);
  const std::string what = "cannot read " + path;
  ComPtr<IWICBitmapDecoder> decoder;
  check(wic->CreateDecoderFromFilename(wide(path).c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                       decoder.out()),
        what);
  ComPtr<IWICBitmapFrameDecode> frame;
  check(decoder->GetFrame(0, frame.out()), what);
  ComPtr<IWICBitmapSource> bgr;
  check(WICConvertBitmapSource(GUID_WICPixelFormat24bppBGR, frame.get(), bgr.out()), what);
  UINT w = 0, h = 0;
  check(bgr->GetSize(&w, &h), what);
  if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide) throw std::runtime_error(what + ": unusable size");
  const UINT stride = (w * 3 + 3) & ~3u;
  std::vector<BYTE> rows(static_cast<size_t>(stride) * h);
  check(bgr->CopyPixels(nullptr, stride, static_cast<UINT>(rows.size()), rows.data()), what);
  Image image = make_image(static_cast<int>(w), static_cast<int>(h), {});
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x) {
      const BYTE* q = &rows[static_cast<size_t>(y) * stride + 3 * x];
      uint8_t* p = image.at(static_cast<int>(x), static_cast<int>(y));
      p[0] = q[2], p[1] = q[1], p[2] = q[0];
    }
  return image;
}

}  // namespace host
