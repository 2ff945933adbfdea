// PNG files through the platform's image codecs (WIC).
#include <objbase.h>
#include <wincodec.h>

#include <cstring>
#include <stdexcept>

#include "render.h"
#include "win_error.h"

namespace host {

namespace {

// Owns one COM reference and releases it at the end of its scope, also when check() throws.
// Copying is deleted because two holders would release the same reference twice.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  // Hands the raw slot to a call that fills it. A pointer already held would be overwritten
  // without a Release, so a holder is to be filled once.
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// COM for the calling thread, for as long as the codecs are in use.
class ComScope {
 public:
  // On a thread already in another apartment model this fails; the result is kept, not thrown, and
  // the destructor then leaves that thread's COM alone. S_FALSE, COM already initialised, counts
  // as success and needs its CoUninitialize too.
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }

 private:
  HRESULT hr_;
};

// The count n includes the terminating null: "a.png" gives n = 6 and a string of 5, and the second
// call writes its null onto the string's own terminator. An empty string (n = 1) or a failed
// conversion (n = 0) gives an empty result.
std::wstring wide(const std::string& s) {
  const int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), n);
  return w;
}

void check(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) throw std::runtime_error(what + ": " + hresult_message(hr));
}

// The reference stays with `holder`; the returned pointer is borrowed and valid only while the
// holder lives. COM has to be initialised on this thread first.
IWICImagingFactory* factory(ComPtr<IWICImagingFactory>& holder) {
  check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                         reinterpret_cast<void**>(holder.out())),
        "image codecs unavailable");
  return holder.get();
}

}  // namespace

namespace {

// Encodes the picture as PNG into an initialised stream.
void encode_to(IWICImagingFactory* wic, IStream* target, const Image& image, const std::string& what) {
  ComPtr<IWICStream> stream;
  check(wic->CreateStream(stream.out()), what);
  check(stream->InitializeFromIStream(target), what);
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
  // SetPixelFormat may write back the nearest format the encoder supports instead of failing. The
  // rows below are laid out as 24-bit BGR, so another answer has to stop here.
  if (!IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) throw std::runtime_error(what + ": 24-bit pixels refused");

  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, and (15 + 3) & ~3 = 16.
  const UINT stride = (static_cast<UINT>(image.width) * 3 + 3) & ~3u;
  std::vector<BYTE> rows(static_cast<size_t>(stride) * image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.at(x, y);
      BYTE* q = &rows[static_cast<size_t>(y) * stride + 3 * x];
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
  check(frame->WritePixels(image.height, stride, static_cast<UINT>(rows.size()), rows.data()), what);
  // The frame has to be committed before the encoder, whose own commit completes the file in the
  // stream.
  check(frame->Commit(), what);
  check(encoder->Commit(), what);
}

}  // namespace

// The encoding finishes before the file is opened, so a picture that cannot be encoded leaves an
// existing file untouched.
void write_png(const Image& image, const std::string& path) { write_file_bytes(path, encode_png(image)); }

std::vector<uint8_t> read_file_bytes(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot read " + path + ": " + system_message(GetLastError()));
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
  DWORD got = 0;
  const BOOL ok = bytes.empty() || ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  // Taken before CloseHandle, which may change the thread's last error.
  const DWORD code = GetLastError();
  CloseHandle(file);
  if (!ok || got != bytes.size()) throw std::runtime_error("cannot read " + path + ": " + system_message(code));
  return bytes;
}

void write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // CREATE_ALWAYS empties an existing file at once, so its old content is gone even if the write
  // fails later.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot write " + path + ": " + system_message(GetLastError()));
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  const DWORD code = GetLastError();
  CloseHandle(file);
  // The handle is closed by now; while open, without delete sharing, it would make DeleteFileA
  // fail.
  if (!ok || written != bytes.size()) {
    DeleteFileA(path.c_str());
    throw std::runtime_error("cannot write " + path + ": " + system_message(code));
  }
}

std::vector<uint8_t> encode_png(const Image& image) {
  const std::string what = "cannot encode a PNG";
  if (image.width <= 0 || image.height <= 0) throw std::runtime_error(what + ": empty picture");
  // Declared ahead of the COM pointers: destruction runs in reverse, so the interfaces are
  // released before CoUninitialize.
  ComScope com;
  ComPtr<IWICImagingFactory> wic;
  factory(wic);
  ComPtr<IStream> memory;
  // TRUE lets the stream free its memory block on the last Release; `global` below is therefore
  // borrowed and not freed here.
  check(CreateStreamOnHGlobal(nullptr, TRUE, memory.out()), what);
  encode_to(wic.get(), memory.get(), image, what);
  HGLOBAL global = nullptr;
  check(GetHGlobalFromStream(memory.get(), &global), what);
  // The size comes from the stream because the memory block itself may be larger than what was
  // written.
  STATSTG stat{};
  check(memory->Stat(&stat, STATFLAG_NONAME), what);
  const size_t size = static_cast<size_t>(stat.cbSize.QuadPart);
  std::vector<uint8_t> out(size);
  const void* data = GlobalLock(global);
  if (data == nullptr) throw std::runtime_error(what + ": " + system_message(GetLastError()));
  std::memcpy(out.data(), data, size);
  GlobalUnlock(global);
  return out;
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
  // Checked before the rows are allocated, so the side limit also bounds the buffer.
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
