/*
 * Has WIC's GIF encoder write one indexed image into a memory stream, then walks the resulting
 * bytes block by block to cut out the first image's data. The encoding calls go in WIC's order:
 * encoder, palette, frame settings, pixels, then the frame's commit before the encoder's. Nothing
 * is kept between calls.
 */
#include "picture/gif_reference.h"

#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <stdexcept>
#include <string>

#include "picture/com.h"

namespace host {

namespace {

void check(HRESULT hr, const char* what) { check_hr(hr, std::string("GIF reference encoder: ") + what); }

// Past a run of data sub-blocks starting at `pos`, the empty one included.
size_t past_sub_blocks(const std::vector<uint8_t>& b, size_t pos) {
  for (;;) {
    // The length byte and the bytes it announces must both lie inside `b`. For 02 AA BB 00 at 0,
    // `pos` goes to 3, then to 4, just past the empty block.
    if (pos >= b.size() || pos + 1 + b[pos] > b.size()) throw std::runtime_error("GIF reference encoder: cut short");
    const size_t len = b[pos];
    pos += len + 1;
    if (len == 0) return pos;
  }
}

}  // namespace

std::vector<uint8_t> gif_reference_image_data(const std::vector<uint32_t>& colours, int w, int h,
                                              const std::vector<uint8_t>& indices) {
  if (w <= 0 || h <= 0 || indices.size() != static_cast<size_t>(w) * h)
    throw std::runtime_error("GIF reference encoder: indices of another size");
  Com<IWICImagingFactory> factory = make_imaging_factory("GIF reference encoder: image codecs unavailable");
  Com<IStream> memory;
  check(CreateStreamOnHGlobal(nullptr, TRUE, memory.out()), "memory stream");
  Com<IWICBitmapEncoder> encoder;
  check(factory->CreateEncoder(GUID_ContainerFormatGif, nullptr, encoder.out()), "encoder");
  check(encoder->Initialize(memory.get(), WICBitmapEncoderNoCache), "encoder");
  Com<IWICPalette> palette;
  check(factory->CreatePalette(palette.out()), "palette");
  check(palette->InitializeCustom(const_cast<WICColor*>(colours.data()), static_cast<UINT>(colours.size())), "palette");
  encoder->SetPalette(palette.get());
  Com<IWICBitmapFrameEncode> f;
  Com<IPropertyBag2> options;
  check(encoder->CreateNewFrame(f.out(), options.out()), "frame");
  check(f->Initialize(options.get()), "frame");
  check(f->SetSize(w, h), "frame size");
  // SetPixelFormat writes back the format the codec chose, so success alone does not mean the
  // indices will be taken as they are.
  WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
  check(f->SetPixelFormat(&format), "pixel format");
  if (!IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed))
    throw std::runtime_error("GIF reference encoder: indexed pixels refused");
  check(f->SetPalette(palette.get()), "frame palette");
  // The stride is `w`: one byte a pixel, with no padding between rows.
  check(f->WritePixels(h, w, static_cast<UINT>(indices.size()), const_cast<BYTE*>(indices.data())), "pixels");
  check(f->Commit(), "frame");
  check(encoder->Commit(), "file");
  const std::vector<uint8_t> b = stream_bytes(memory.get(), "GIF reference encoder: memory stream");

  // Past the header, the screen and its colour table, and any extensions,
  // to the first image: its descriptor and local table, then its data.
  if (b.size() < 13) throw std::runtime_error("GIF reference encoder: no header");
  size_t pos = 13;
  // The low three bits give the table's size: 7 means 3 << 8 = 768 bytes, or 256 colours.
  // Extensions follow; skipping their two lead bytes leaves a run of sub-blocks.
  if (b[10] & 0x80) pos += size_t{3} << ((b[10] & 7) + 1);
  while (pos < b.size() && b[pos] == 0x21) pos = past_sub_blocks(b, pos + 2);
  if (pos + 10 > b.size() || b[pos] != 0x2C) throw std::runtime_error("GIF reference encoder: no image");
  const uint8_t flags = b[pos + 9];
  pos += 10;
  if (flags & 0x80) pos += size_t{3} << ((flags & 7) + 1);
  // The walk starts one byte on, past the minimum code size, but the copy starts at `pos` and so
  // keeps that byte.
  const size_t end = past_sub_blocks(b, pos + 1);
  return std::vector<uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(pos),
                              b.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace host
