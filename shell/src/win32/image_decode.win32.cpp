// Image decoding with the Windows Imaging Component: the decoder of the format the signature named,
// and nothing else, to 8-bit RGBA with straight alpha.

#include <windows.h>
// After windows.h, which they build on.
#include <objbase.h>
#include <wincodec.h>

#include <climits>
#include <string>

#include "platform/desktop.hpp"
#include "win32/com_handler.hpp"
#include "win32/wide_text.hpp"

namespace shell::detail {

namespace {

using win32::com_ptr;

// Workers come to us outside any COM apartment: this one enters the thread-free one for the
// decode, unless the thread is in an apartment already (the UI thread's), which serves as well.
struct com_scope {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ~com_scope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
  bool usable() const { return SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE; }
};

std::unexpected<error> not_an_image(HRESULT hr) {
  return fail(error_kind::invalid_argument,
              "cannot decode the image (" + system_message(static_cast<unsigned long>(hr)) + ")");
}

const GUID& container_of(image_format format) {
  switch (format) {
    case image_format::jpeg:
      return GUID_ContainerFormatJpeg;
    case image_format::ico:
      return GUID_ContainerFormatIco;
    case image_format::png:
      break;
  }
  return GUID_ContainerFormatPng;
}

}  // namespace

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

result<rgba_image> decode_image(std::span<const std::uint8_t> bytes, image_format format, int max_side) {
  const std::string name(loader_name(format));
  if (bytes.size() > UINT_MAX) return fail(error_kind::refused, "the image's bytes are too many");
  com_scope com;
  if (!com.usable()) return fail(error_kind::unavailable, "this thread cannot use the imaging component");
  com_ptr<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put()));
  if (FAILED(hr))
    return fail(error_kind::unavailable, "this system has no imaging component to read " + name + " images");
  com_ptr<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoder(container_of(format), nullptr, decoder.put());
  if (FAILED(hr)) return fail(error_kind::unavailable, "this system cannot read " + name + " images");
  com_ptr<IWICStream> stream;
  hr = factory->CreateStream(stream.put());
  if (SUCCEEDED(hr))
    hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  if (FAILED(hr))
    return fail("cannot read the image's bytes (" + system_message(static_cast<unsigned long>(hr)) + ")");
  hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
  if (FAILED(hr)) return not_an_image(hr);

  // An icon holds several pictures: the largest, as the other platforms' readers take it.
  UINT frames = 0;
  if (FAILED(hr = decoder->GetFrameCount(&frames)) || frames == 0)
    return not_an_image(FAILED(hr) ? hr : WINCODEC_ERR_FRAMEMISSING);
  UINT pick = 0, width = 0, height = 0;
  for (UINT i = 0; i < frames && i < 256; ++i) {
    com_ptr<IWICBitmapFrameDecode> frame;
    UINT w = 0, h = 0;
    if (FAILED(decoder->GetFrame(i, frame.put())) || FAILED(frame->GetSize(&w, &h))) continue;
    if (std::uint64_t(w) * h > std::uint64_t(width) * height) {
      pick = i;
      width = w;
      height = h;
    }
  }
  // The size comes before any pixel: a refusal here decodes nothing.
  if (width == 0 || height == 0) return not_an_image(WINCODEC_ERR_BADIMAGE);
  if (width > static_cast<UINT>(max_side) || height > static_cast<UINT>(max_side)) {
    const auto side = std::to_string(max_side);
    return fail(error_kind::refused, "the image is larger than " + side + " x " + side + " pixels");
  }
  com_ptr<IWICBitmapFrameDecode> frame;
  if (FAILED(hr = decoder->GetFrame(pick, frame.put()))) return not_an_image(hr);
  // BGRA is the form every Windows version converts to; the channels are swapped below.
  com_ptr<IWICFormatConverter> converter;
  if (FAILED(hr = factory->CreateFormatConverter(converter.put())))
    return fail("cannot convert the image (" + system_message(static_cast<unsigned long>(hr)) + ")");
  hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                             WICBitmapPaletteTypeCustom);
  if (FAILED(hr)) return not_an_image(hr);
  rgba_image out;
  out.width = width;
  out.height = height;
  out.rgba.resize(std::size_t(width) * height * 4);
  hr = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(out.rgba.size()), out.rgba.data());
  // A picture cut short shows here, when its pixels are read.
  if (FAILED(hr)) return not_an_image(hr);
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) std::swap(out.rgba[i], out.rgba[i + 2]);
  return out;
}

}  // namespace shell::platform
