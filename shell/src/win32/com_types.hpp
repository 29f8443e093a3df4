#pragma once

// The COM base types our WebView2 declarations are written in. On Windows they are mingw-w64's own;
// elsewhere a small stand-in with the same layout, so that the declarations' vtable layout can be
// checked on the build machine too. Nothing outside the ABI test uses the stand-in.

#if defined(_WIN32)

#include <eventtoken.h>
#include <oaidl.h>
#include <objidl.h>
#include <unknwn.h>
#include <windows.h>

#else

#include <cstdint>

// Calling conventions mean nothing on the one 64-bit convention of the build machine.
#define STDMETHODCALLTYPE

namespace shell::win32 {

using HRESULT = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = int;
using INT = int;
using UINT = unsigned int;
using INT32 = std::int32_t;
using UINT32 = std::uint32_t;
using INT64 = std::int64_t;
using UINT64 = std::uint64_t;
// UTF-16 code units, 2 bytes as Windows' wchar_t.
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PCWSTR = const WCHAR*;

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using REFIID = const IID&;

struct HWND__;
using HWND = HWND__*;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct EventRegistrationToken {
  INT64 value;
};

// Only ever passed by pointer here.
struct IStream;
struct tagVARIANT;
using VARIANT = tagVARIANT;

// COM's base: no virtual destructor, which would put slots of its own at the front of every vtable.
struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

inline constexpr IID IID_IUnknown{
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

}  // namespace shell::win32

#endif
