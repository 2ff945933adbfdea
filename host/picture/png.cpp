// PNG files through the platform's image codecs (WIC).
#include "picture/png.h"

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <stdexcept>

#include "picture/com.h"
#include "picture/win_error.h"

namespace host {

namespace {

// Pictures of fewer pixels stay 24-bit: there the palette would weigh more
// than the smaller pixels save, and the time is nothing either way.
constexpr size_t kMinIndexedPixels = 1024;
// Rows converted and handed to the codec at a time: the band is still in the
// cache when the codec compresses it, and the buffer stays small.
constexpr int kBandRows = 64;

// The bytes of one row for WritePixels, kept to whole 32-bit words.
UINT row_stride(int width, int bytes_per_pixel) {
  return (static_cast<UINT>(width) * bytes_per_pixel + 3) & ~3u;
}

// Where the picture holds at most 256 colours: its colours (0xFFRRGGBB, in
// the order met) and each pixel's index, rows `stride` apart. False, with
// the scan cut short, at the 257th colour. The rows are taken every eighth
// first, then the ones between: a picture of many colours mostly shows
// them in its first pass over the whole height, not only after a plain top
// (our panel: after 0.02 ms instead of 0.1).
bool index_colours(const Image& image, UINT stride, std::vector<BYTE>& indices, std::vector<WICColor>& colours) {
  // Open addressing in a table four times the colours it may hold keeps the
  // probes short; a run of one colour skips the table.
  constexpr uint32_t kSlots = 1024, kEmpty = 0xFFFFFFFFu;
  uint32_t keys[kSlots];
  uint8_t values[kSlots];
  std::fill(std::begin(keys), std::end(keys), kEmpty);
  colours.clear();
  indices.resize(static_cast<size_t>(stride) * image.height);
  uint32_t last = kEmpty;
  uint8_t last_index = 0;
  for (int pass = 0; pass < 8; ++pass) {
    for (int y = pass; y < image.height; y += 8) {
      const uint8_t* p = image.at(0, y);
      BYTE* q = &indices[static_cast<size_t>(y) * stride];
      for (int x = 0; x < image.width; ++x, p += 3) {
        const uint32_t c = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        if (c != last) {
          uint32_t h = (c * 0x9E3779B1u) >> 22;
          while (keys[h] != c && keys[h] != kEmpty) h = (h + 1) & (kSlots - 1);
          if (keys[h] == kEmpty) {
            if (colours.size() == 256) return false;
            keys[h] = c;
            values[h] = static_cast<uint8_t>(colours.size());
            colours.push_back(0xFF000000u | c);
          }
          last = c, last_index = values[h];
        }
        q[x] = last_index;
      }
    }
  }
  return true;
}

}  // namespace

struct PngEncoder::Impl {
  ComScope com;
  const DWORD thread = GetCurrentThreadId();
  PngFilter filter;
  Com<IWICImagingFactory> factory;
  // The PNG encoder's class, looked up once: making an encoder through the
  // factory finds it again each time (about a millisecond under Wine). Null
  // where the class is not to be had on its own: the factory makes each.
  Com<IClassFactory> png_class;
  Com<IWICPalette> palette;
  std::vector<BYTE> rows;     // a band of 24-bit rows
  std::vector<BYTE> indices;  // every row's palette indices
  std::vector<WICColor> colours;
  explicit Impl(PngFilter f) : filter(f), factory(make_imaging_factory("cannot encode a PNG")) {
    if (FAILED(CoGetClassObject(CLSID_WICPngEncoder, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(png_class.out()))))
      png_class.reset();
  }
  Com<IWICBitmapEncoder> new_encoder(const std::string& what) {
    Com<IWICBitmapEncoder> encoder;
    if (png_class &&
        SUCCEEDED(png_class->CreateInstance(nullptr, IID_IWICBitmapEncoder, reinterpret_cast<void**>(encoder.out()))))
      return encoder;
    check_hr(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out()), what);
    return encoder;
  }
};

PngEncoder::PngEncoder(PngFilter filter) : impl_(std::make_unique<Impl>(filter)) {}
PngEncoder::~PngEncoder() = default;

std::vector<uint8_t> PngEncoder::encode(const Image& image) {
  const std::string what = "cannot encode a PNG";
  Impl& m = *impl_;
  if (GetCurrentThreadId() != m.thread)
    throw std::logic_error("PngEncoder::encode: called on a thread other than the one that made the encoder");
  if (image.width <= 0 || image.height <= 0) throw std::runtime_error(what + ": empty picture");
  if (image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3)
    throw std::runtime_error(what + ": the pixels do not match the size");
  const UINT index_stride = row_stride(image.width, 1);
  const bool indexed = static_cast<size_t>(image.width) * image.height >= kMinIndexedPixels &&
                       index_colours(image, index_stride, m.indices, m.colours);
  Com<IStream> memory;
  check_hr(CreateStreamOnHGlobal(nullptr, TRUE, memory.out()), what);
  Com<IWICBitmapEncoder> encoder = m.new_encoder(what);
  check_hr(encoder->Initialize(memory.get(), WICBitmapEncoderNoCache), what);
  Com<IWICBitmapFrameEncode> frame;
  Com<IPropertyBag2> options;
  check_hr(encoder->CreateNewFrame(frame.out(), options.out()), what);
  if (m.filter == PngFilter::kNone) {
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
  if (indexed) {
    WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
    check_hr(frame->SetPixelFormat(&format), what);
    if (IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) {
      if (!m.palette) check_hr(m.factory->CreatePalette(m.palette.out()), what);
      check_hr(m.palette->InitializeCustom(m.colours.data(), static_cast<UINT>(m.colours.size())), what);
      check_hr(frame->SetPalette(m.palette.get()), what);
      check_hr(frame->WritePixels(image.height, index_stride, static_cast<UINT>(m.indices.size()), m.indices.data()),
               what);
      check_hr(frame->Commit(), what);
      check_hr(encoder->Commit(), what);
      return stream_bytes(memory.get(), what);
    }
    // A codec without indexed pixels takes the picture as 24-bit, below.
  }
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  check_hr(frame->SetPixelFormat(&format), what);
  if (!IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) throw std::runtime_error(what + ": 24-bit pixels refused");
  const UINT stride = row_stride(image.width, 3);
  const int band = std::min(kBandRows, image.height);
  m.rows.resize(static_cast<size_t>(stride) * band);
  for (int y0 = 0; y0 < image.height; y0 += band) {
    const int n = std::min(band, image.height - y0);
    for (int y = 0; y < n; ++y) {
      const uint8_t* p = image.at(0, y0 + y);
      BYTE* q = &m.rows[static_cast<size_t>(y) * stride];
      for (int x = 0; x < image.width; ++x, p += 3, q += 3) q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
    check_hr(frame->WritePixels(n, stride, stride * n, m.rows.data()), what);
  }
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
  const UINT band = std::min<UINT>(h, kBandRows);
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
