// PNG files through the platform's image codecs (WIC).
#include "picture/png.h"

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

#include "picture/com.h"
#include "picture/win_error.h"

namespace host {

struct PngEncoder::Impl {
  ComScope com;
  PngFilter filter;
  Com<IWICImagingFactory> factory;
  std::vector<BYTE> rows;
  explicit Impl(PngFilter f) : filter(f), factory(make_imaging_factory("cannot encode a PNG")) {}
};

PngEncoder::PngEncoder(PngFilter filter) : impl_(std::make_unique<Impl>(filter)) {}
PngEncoder::~PngEncoder() = default;

std::vector<uint8_t> PngEncoder::encode(const Image& image) {
  const std::string what = "cannot encode a PNG";
  if (image.width <= 0 || image.height <= 0) throw std::runtime_error(what + ": empty picture");
  Com<IStream> memory;
  check_hr(CreateStreamOnHGlobal(nullptr, TRUE, memory.out()), what);
  Com<IWICBitmapEncoder> encoder;
  check_hr(impl_->factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out()), what);
  check_hr(encoder->Initialize(memory.get(), WICBitmapEncoderNoCache), what);
  Com<IWICBitmapFrameEncode> frame;
  Com<IPropertyBag2> options;
  check_hr(encoder->CreateNewFrame(frame.out(), options.out()), what);
  if (impl_->filter == PngFilter::kNone) {
    PROPBAG2 option{};
    option.pstrName = const_cast<LPOLESTR>(L"FilterOption");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UI1;
    value.bVal = WICPngFilterNone;
    options->Write(1, &option, &value);  // a codec without the option filters as it likes
  }
  check_hr(frame->Initialize(options.get()), what);
  check_hr(frame->SetSize(image.width, image.height), what);
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  check_hr(frame->SetPixelFormat(&format), what);
  if (!IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) throw std::runtime_error(what + ": 24-bit pixels refused");
  const UINT stride = (static_cast<UINT>(image.width) * 3 + 3) & ~3u;
  std::vector<BYTE>& rows = impl_->rows;
  rows.resize(static_cast<size_t>(stride) * image.height);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* p = image.at(0, y);
    BYTE* q = &rows[static_cast<size_t>(y) * stride];
    for (int x = 0; x < image.width; ++x, p += 3, q += 3) q[0] = p[2], q[1] = p[1], q[2] = p[0];
  }
  check_hr(frame->WritePixels(image.height, stride, static_cast<UINT>(rows.size()), rows.data()), what);
  check_hr(frame->Commit(), what);
  check_hr(encoder->Commit(), what);
  return stream_bytes(memory.get(), what);
}

std::vector<uint8_t> encode_png(const Image& image) { return PngEncoder(PngFilter::kNone).encode(image); }

void write_png(const Image& image, const std::string& path) { write_file_bytes(path, encode_png(image)); }

std::vector<uint8_t> read_file_bytes(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot read " + path + ": " + system_message(GetLastError()));
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
  DWORD got = 0;
  const BOOL ok = bytes.empty() || ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  const DWORD code = GetLastError();
  CloseHandle(file);
  if (!ok || got != bytes.size()) throw std::runtime_error("cannot read " + path + ": " + system_message(code));
  return bytes;
}

void write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot write " + path + ": " + system_message(GetLastError()));
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  const DWORD code = GetLastError();
  CloseHandle(file);
  if (!ok || written != bytes.size()) {
    DeleteFileA(path.c_str());
    throw std::runtime_error("cannot write " + path + ": " + system_message(code));
  }
}

namespace {

// Rows copied out of the codec at a time.
constexpr UINT kBandRows = 64;

// The first frame of a decoder as 24-bit RGB; failures throw "WHAT: ...".
// The frame is converted to 32-bit BGRA, the format every codec converts
// to (Wine's converter turns an indexed frame into 24-bit pixels only by
// way of it), and its alpha dropped; a band of rows at a time, so that a
// large picture needs no second copy of itself.
Image first_frame(IWICBitmapDecoder* decoder, const std::string& what, int max_side) {
  Com<IWICBitmapFrameDecode> frame;
  check_hr(decoder->GetFrame(0, frame.out()), what);
  Com<IWICBitmapSource> bgra;
  check_hr(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.get(), bgra.out()), what);
  UINT w = 0, h = 0;
  check_hr(bgra->GetSize(&w, &h), what);
  if (w == 0 || h == 0 || w > static_cast<UINT>(max_side) || h > static_cast<UINT>(max_side)) throw std::runtime_error(what + ": unusable size");
  const UINT stride = w * 4;
  const UINT band = std::min(h, kBandRows);
  std::vector<BYTE> rows(static_cast<size_t>(stride) * band);
  Image image = make_image(static_cast<int>(w), static_cast<int>(h), {});
  for (UINT y0 = 0; y0 < h; y0 += band) {
    const UINT n = std::min(band, h - y0);
    const WICRect rect{0, static_cast<INT>(y0), static_cast<INT>(w), static_cast<INT>(n)};
    check_hr(bgra->CopyPixels(&rect, stride, stride * n, rows.data()), what);
    for (UINT y = 0; y < n; ++y) {
      const BYTE* q = &rows[static_cast<size_t>(y) * stride];
      uint8_t* p = image.at(0, static_cast<int>(y0 + y));
      for (UINT x = 0; x < w; ++x, q += 4, p += 3) p[0] = q[2], p[1] = q[1], p[2] = q[0];
    }
  }
  return image;
}

}  // namespace

Image read_png(const std::string& path, int max_side) {
  ComScope com;
  const std::string what = "cannot read " + path;
  Com<IWICImagingFactory> wic = make_imaging_factory(what);
  Com<IWICBitmapDecoder> decoder;
  check_hr(wic->CreateDecoderFromFilename(wide(path).c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                       decoder.out()),
        what);
  return first_frame(decoder.get(), what, max_side);
}

Image decode_picture(const std::vector<uint8_t>& bytes, int max_side) {
  ComScope com;
  const std::string what = "the platform's codecs";
  if (bytes.empty()) throw std::runtime_error("the file is empty");
  Com<IWICImagingFactory> wic = make_imaging_factory(what);
  Com<IWICStream> stream;
  check_hr(wic->CreateStream(stream.out()), what);
  check_hr(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())), what);
  Com<IWICBitmapDecoder> decoder;
  check_hr(wic->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out()), what);
  return first_frame(decoder.get(), what, max_side);
}

std::string picture_kind(const std::vector<uint8_t>& bytes) {
  auto starts = [&](std::initializer_list<uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  };
  if (starts({'B', 'M'})) return "BMP";
  if (starts({0x89, 'P', 'N', 'G'})) return "PNG";
  if (starts({0xFF, 0xD8, 0xFF})) return "JPEG";
  if (starts({'G', 'I', 'F', '8'})) return "GIF";
  if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42})) return "TIFF";
  if (starts({'D', 'D', 'S', ' '})) return "DDS";
  return "";
}

}  // namespace host
