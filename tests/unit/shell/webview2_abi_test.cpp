// Our WebView2 declarations against the published facts about the interfaces (data/webview2_facts.json):
// every method's vtable slot, return and parameter types, every IID and parent, the enums' values and
// the key-status struct's layout. A wrong slot or type here is a call into the wrong method of the
// runtime, or a value read at the wrong width, that nothing else would show before a crash on Windows.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "win32/webview2.hpp"

namespace {

using namespace shell::win32;
using nlohmann::json;

// ---- What the compiler made of the declarations ----

template <class T>
constexpr std::string_view pretty_name() {
  // g++: "... [with T = shell::win32::RECT; ...]"; clang: "... [T = shell::win32::RECT]".
  constexpr std::string_view f = __PRETTY_FUNCTION__;
  // The text after "T = " begins four characters on. The first match is the template argument
  // itself, because the function's own signature, which comes before it, has no such text.
  constexpr std::size_t start = f.find("T = ") + 4;
  // g++ goes on after the type with ";" when it lists further aliases, clang closes with "]", so
  // whichever comes first ends the name. A type whose own spelling holds either character, such as
  // an array, would be cut short here.
  constexpr std::size_t end = f.find_first_of(";]", start);
  // The view points into __PRETTY_FUNCTION__, which has static storage, so it stays valid after
  // the return.
  return f.substr(start, end - start);
}

// A type as the ABI sees it: integers by width and sign (BOOL, INT32 and HRESULT are all i32; bool is
// not), UTF-16 units, pointers and references kept, and class and enum types by their unqualified name.
template <class T>
std::string type_key() {
  // The order of the branches matters: each peels one layer off the outside and recurses, so the
  // spelling reads from the inside out. const GUID& loses its "&", then its const, and comes back
  // as "const GUID&"; const wchar_t* with two-byte units becomes "const utf16*", and void** stays
  // "void**".
  if constexpr (std::is_reference_v<T>) {
    return type_key<std::remove_reference_t<T>>() + "&";
  } else if constexpr (std::is_pointer_v<T>) {
    // Tested before const, so a const on the pointer itself goes with the star, while a const on
    // what it points to is met one level down and kept.
    return type_key<std::remove_pointer_t<T>>() + "*";
  } else if constexpr (std::is_const_v<T>) {
    // LPCWSTR and LPWSTR differ only by this const, so dropping it would let an input string pass
    // for an output one.
    return "const " + type_key<std::remove_const_t<T>>();
  } else if constexpr (std::is_void_v<T>) {
    return "void";
  } else if constexpr (std::is_same_v<T, bool>) {
    // bool is an integral type too and would come out as "u8" further down. Named apart, it shows
    // plainly where a declaration has bool in place of the four-byte BOOL.
    return "bool";
  } else if constexpr (std::is_same_v<T, wchar_t> || std::is_same_v<T, char16_t>) {
    // wchar_t and char16_t count as integral, so they must be caught before the integer branch.
    // Where wchar_t has four bytes the key becomes "wchar_t of 4 bytes", which equals no key of
    // the facts and so fails with a readable reason.
    return sizeof(T) == 2 ? "utf16" : "wchar_t of " + std::to_string(sizeof(T)) + " bytes";
  } else if constexpr (std::is_integral_v<T>) {
    // Width and sign alone decide the key, so int and a 32-bit long both give "i32", and a 64-bit
    // unsigned gives "u64" whichever C++ type stands behind it.
    return (std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8);
  } else if constexpr (std::is_floating_point_v<T>) {
    return "f" + std::to_string(sizeof(T) * 8);
  } else {
    // What is left is a class, struct or enum, told apart by name only; two types of one name in
    // different namespaces would get the same key.
    std::string name(pretty_name<T>());
    // Cuts everything up to the last "::", so shell::win32::RECT gives "RECT". A type at global
    // scope has no colon and stays whole.
    if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
    // mingw-w64 spells these through their C tags.
    static const std::map<std::string, std::string> tags{
        {"tagRECT", "RECT"}, {"tagVARIANT", "VARIANT"}, {"_GUID", "GUID"}};
    // The lookup comes after the namespace is cut, since the map's keys are bare tags.
    if (auto tag = tags.find(name); tag != tags.end()) return tag->second;
    return name;
  }
}

// One method as the compiler sees it. Built from a name alone it stands for a method the interface
// lacks: present stays false and the slot -1, which no real slot equals. describe() fills in the
// rest for a method that exists.
struct declared_method {
  explicit declared_method(std::string name) : name(std::move(name)) {}

  // As written in the M() list; find_method() matches it against the facts' name.
  std::string name;
  bool present = false;  // the interface declares a member of that name
  bool own = false;      // ... of its own, not inherited
  bool is_virtual = false;
  // Counted from the start of the vtable, so inherited methods are included: the first method an
  // interface adds to IUnknown has slot 3, after QueryInterface, AddRef and Release.
  std::ptrdiff_t slot = -1;
  std::ptrdiff_t adjust = 0;  // `this` adjustment: 0 unless the interface had a second base
  std::string returns;
  // type_key spellings in declaration order, without the implicit `this`.
  std::vector<std::string> params;
};

// Under the Itanium C++ ABI (g++ and mingw-w64 g++ alike) a pointer to a virtual member function holds
// 1 + the method's byte offset in the vtable, and then the `this` adjustment.
template <class T, class C, class R, class... A>
declared_method describe(const char* name, R (STDMETHODCALLTYPE C::*member)(A...)) {
  // Mirrors the two words of a member function pointer, so that they can be read as plain
  // integers.
  struct {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } raw;
  // Stops the build on an ABI whose member pointers have another size, where the two words below
  // would mean something else.
  static_assert(sizeof(member) == sizeof(raw));
  // Copying the bytes is the defined way to look at the pointer's representation; a cast to an
  // integer type is not allowed for member pointers.
  std::memcpy(&raw, &member, sizeof raw);
  declared_method m(name);
  m.present = true;
  // C is deduced from the type of &T::name, which names the class that declares the member, not
  // the one it was looked up in. For an inherited method C is the base, so the two differ.
  m.own = std::is_same_v<C, T>;
  // A non-virtual member holds the function's address here, so the low bit tells the two apart.
  // The second condition asks that the offset falls on a whole vtable entry.
  m.is_virtual = (raw.ptr & 1) != 0 && (raw.ptr - 1) % sizeof(void*) == 0;
  // With 8-byte pointers a stored 25 gives (25 - 1) / 8 = slot 3; with 4-byte pointers the same
  // slot is stored as 13.
  m.slot = m.is_virtual ? static_cast<std::ptrdiff_t>((raw.ptr - 1) / sizeof(void*)) : -1;
  m.adjust = raw.adj;
  m.returns = type_key<R>();
  // The pack expands in declaration order, and a method without parameters gives an empty list, so
  // swapped parameters and a missing one both show in the comparison.
  m.params = {type_key<A>()...};
  return m;
}

// Writes the IID as upper-case hex in groups of 8-4-4-4-12 without braces. The result is compared
// as text, so the facts must spell their IIDs in just that way.
std::string iid_text(const IID& iid) {
  // The text takes 32 digits, 4 hyphens and the closing null, 37 characters in all.
  char text[40];
  // %X reads an unsigned int, so Data1 is cast in case its 32-bit type is a long. The smaller
  // fields are promoted to int when passed.
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1],
                iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
  return text;
}

// What the compiler made of one interface, gathered by describe_interface() in the same terms the
// facts use, so that the tests compare field with field.
struct declared_interface {
  std::string name;
  // Empty for the root interface, which has no parent.
  std::string parent;
  bool derives_from_parent = false;
  // Pointer-sized for an interface that holds a single vtable pointer; a data member or a second
  // polymorphic base would make it larger.
  std::size_t size = 0;
  std::string iid;
  std::vector<declared_method> methods;
};

// Parent is void for the root alone. Methods is a generic lambda that is handed the interface type
// and returns the descriptions of its methods.
template <class I, class Parent, class Methods>
declared_interface describe_interface(const char* name, const char* parent, Methods methods) {
  declared_interface d;
  d.name = name;
  d.size = sizeof(I);
  // The type travels in an empty type_identity value, since an abstract interface cannot be
  // constructed to pass it. Inside the lambda it is then a template parameter T, and this is what
  // lets `requires { &T::name; }` come out false for a missing name; with a concrete type the same
  // expression would be a build error.
  d.methods = methods(std::type_identity<I>{});
  // The root takes its IID from the IID_IUnknown constant, where the others carry a static iid
  // member. The branch is chosen at compile time, so I::iid is never looked up for the root. Its
  // parent text "void" is passed in but not stored.
  if constexpr (std::is_void_v<Parent>) {
    d.derives_from_parent = true;
    d.iid = iid_text(IID_IUnknown);
  } else {
    d.parent = parent;
    // Holds for an indirect base too, so it says that Parent is among I's bases; how many methods
    // lie before I's own is settled by the slot checks.
    d.derives_from_parent = std::is_base_of_v<Parent, I>;
    d.iid = iid_text(I::iid);
  }
  return d;
}

// The names each interface is checked by. A name the declarations lack is reported, not a build error,
// so that a missing method shows as such among the others.
#define M(name)                            \
  [] {                                     \
    if constexpr (requires { &T::name; })  \
      return describe<T>(#name, &T::name); \
    else                                   \
      return declared_method(#name);       \
  }(),
// mingw-w64's IUnknown adds a template overload of QueryInterface: the COM one is picked by its type.
#define M_COM(name, type) describe<T>(#name, static_cast<type>(&T::name)),
#define VLMR_INTERFACE(I, PARENT, METHODS) \
  describe_interface<I, PARENT>(           \
      #I, #PARENT, []<class T>(std::type_identity<T>) { return std::vector<declared_method>{METHODS}; }),

// The table the tests hold against the facts. It is built once, on first use, and never changed,
// so pointers into it stay good for the rest of the run. A new interface or method needs its entry
// both here and in the facts, because the tests compare the counts as well as the names. The order
// of methods within an entry is free: they are found by name and their slots come from the
// compiler.
const std::vector<declared_interface>& declared_interfaces() {
  // clang-format off
  static const std::vector<declared_interface> all{
    VLMR_INTERFACE(IUnknown, void,
        M_COM(QueryInterface, HRESULT (STDMETHODCALLTYPE T::*)(REFIID, void**)) M(AddRef) M(Release))
    VLMR_INTERFACE(ICoreWebView2Environment, IUnknown, M(CreateCoreWebView2Controller)
        M(CreateWebResourceResponse) M(get_BrowserVersionString) M(add_NewBrowserVersionAvailable)
        M(remove_NewBrowserVersionAvailable))
    VLMR_INTERFACE(ICoreWebView2Controller, IUnknown, M(get_IsVisible) M(put_IsVisible) M(get_Bounds)
        M(put_Bounds) M(get_ZoomFactor) M(put_ZoomFactor) M(add_ZoomFactorChanged)
        M(remove_ZoomFactorChanged) M(SetBoundsAndZoomFactor) M(MoveFocus) M(add_MoveFocusRequested)
        M(remove_MoveFocusRequested) M(add_GotFocus) M(remove_GotFocus) M(add_LostFocus) M(remove_LostFocus)
        M(add_AcceleratorKeyPressed) M(remove_AcceleratorKeyPressed) M(get_ParentWindow) M(put_ParentWindow)
        M(NotifyParentWindowPositionChanged) M(Close) M(get_CoreWebView2))
    VLMR_INTERFACE(ICoreWebView2, IUnknown, M(get_Settings) M(get_Source) M(Navigate) M(NavigateToString)
        M(add_NavigationStarting) M(remove_NavigationStarting) M(add_ContentLoading) M(remove_ContentLoading)
        M(add_SourceChanged) M(remove_SourceChanged) M(add_HistoryChanged) M(remove_HistoryChanged)
        M(add_NavigationCompleted) M(remove_NavigationCompleted) M(add_FrameNavigationStarting)
        M(remove_FrameNavigationStarting) M(add_FrameNavigationCompleted) M(remove_FrameNavigationCompleted)
        M(add_ScriptDialogOpening) M(remove_ScriptDialogOpening) M(add_PermissionRequested)
        M(remove_PermissionRequested) M(add_ProcessFailed) M(remove_ProcessFailed)
        M(AddScriptToExecuteOnDocumentCreated) M(RemoveScriptToExecuteOnDocumentCreated) M(ExecuteScript)
        M(CapturePreview) M(Reload) M(PostWebMessageAsJson) M(PostWebMessageAsString)
        M(add_WebMessageReceived) M(remove_WebMessageReceived) M(CallDevToolsProtocolMethod)
        M(get_BrowserProcessId) M(get_CanGoBack) M(get_CanGoForward) M(GoBack) M(GoForward)
        M(GetDevToolsProtocolEventReceiver) M(Stop) M(add_NewWindowRequested) M(remove_NewWindowRequested)
        M(add_DocumentTitleChanged) M(remove_DocumentTitleChanged) M(get_DocumentTitle)
        M(AddHostObjectToScript) M(RemoveHostObjectFromScript) M(OpenDevToolsWindow)
        M(add_ContainsFullScreenElementChanged) M(remove_ContainsFullScreenElementChanged)
        M(get_ContainsFullScreenElement) M(add_WebResourceRequested) M(remove_WebResourceRequested)
        M(AddWebResourceRequestedFilter) M(RemoveWebResourceRequestedFilter) M(add_WindowCloseRequested)
        M(remove_WindowCloseRequested))
    VLMR_INTERFACE(ICoreWebView2_2, ICoreWebView2, M(add_WebResourceResponseReceived)
        M(remove_WebResourceResponseReceived) M(NavigateWithWebResourceRequest) M(add_DOMContentLoaded)
        M(remove_DOMContentLoaded) M(get_CookieManager) M(get_Environment))
    VLMR_INTERFACE(ICoreWebView2_3, ICoreWebView2_2, M(TrySuspend) M(Resume) M(get_IsSuspended)
        M(SetVirtualHostNameToFolderMapping) M(ClearVirtualHostNameToFolderMapping))
    VLMR_INTERFACE(ICoreWebView2_4, ICoreWebView2_3, M(add_FrameCreated) M(remove_FrameCreated)
        M(add_DownloadStarting) M(remove_DownloadStarting))
    VLMR_INTERFACE(ICoreWebView2_5, ICoreWebView2_4, M(add_ClientCertificateRequested)
        M(remove_ClientCertificateRequested))
    VLMR_INTERFACE(ICoreWebView2_6, ICoreWebView2_5, M(OpenTaskManagerWindow))
    VLMR_INTERFACE(ICoreWebView2_7, ICoreWebView2_6, M(PrintToPdf))
    VLMR_INTERFACE(ICoreWebView2_8, ICoreWebView2_7, M(add_IsMutedChanged) M(remove_IsMutedChanged)
        M(get_IsMuted) M(put_IsMuted) M(add_IsDocumentPlayingAudioChanged)
        M(remove_IsDocumentPlayingAudioChanged) M(get_IsDocumentPlayingAudio))
    VLMR_INTERFACE(ICoreWebView2Settings, IUnknown, M(get_IsScriptEnabled) M(put_IsScriptEnabled)
        M(get_IsWebMessageEnabled) M(put_IsWebMessageEnabled) M(get_AreDefaultScriptDialogsEnabled)
        M(put_AreDefaultScriptDialogsEnabled) M(get_IsStatusBarEnabled) M(put_IsStatusBarEnabled)
        M(get_AreDevToolsEnabled) M(put_AreDevToolsEnabled) M(get_AreDefaultContextMenusEnabled)
        M(put_AreDefaultContextMenusEnabled) M(get_AreHostObjectsAllowed) M(put_AreHostObjectsAllowed)
        M(get_IsZoomControlEnabled) M(put_IsZoomControlEnabled) M(get_IsBuiltInErrorPageEnabled)
        M(put_IsBuiltInErrorPageEnabled))
    VLMR_INTERFACE(ICoreWebView2Settings2, ICoreWebView2Settings, M(get_UserAgent) M(put_UserAgent))
    VLMR_INTERFACE(ICoreWebView2Settings3, ICoreWebView2Settings2, M(get_AreBrowserAcceleratorKeysEnabled)
        M(put_AreBrowserAcceleratorKeysEnabled))
    VLMR_INTERFACE(ICoreWebView2EnvironmentOptions, IUnknown, M(get_AdditionalBrowserArguments)
        M(put_AdditionalBrowserArguments) M(get_Language) M(put_Language)
        M(get_TargetCompatibleBrowserVersion) M(put_TargetCompatibleBrowserVersion)
        M(get_AllowSingleSignOnUsingOSPrimaryAccount) M(put_AllowSingleSignOnUsingOSPrimaryAccount))
    VLMR_INTERFACE(ICoreWebView2EnvironmentOptions2, IUnknown, M(get_ExclusiveUserDataFolderAccess)
        M(put_ExclusiveUserDataFolderAccess))
    VLMR_INTERFACE(ICoreWebView2EnvironmentOptions3, IUnknown, M(get_IsCustomCrashReportingEnabled)
        M(put_IsCustomCrashReportingEnabled))
    VLMR_INTERFACE(ICoreWebView2EnvironmentOptions4, IUnknown, M(GetCustomSchemeRegistrations)
        M(SetCustomSchemeRegistrations))
    VLMR_INTERFACE(ICoreWebView2CustomSchemeRegistration, IUnknown, M(get_SchemeName) M(get_TreatAsSecure)
        M(put_TreatAsSecure) M(GetAllowedOrigins) M(SetAllowedOrigins) M(get_HasAuthorityComponent)
        M(put_HasAuthorityComponent))
    VLMR_INTERFACE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, IUnknown, M(Invoke))
    VLMR_INTERFACE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, IUnknown, M(Invoke))
    VLMR_INTERFACE(ICoreWebView2ExecuteScriptCompletedHandler, IUnknown, M(Invoke))
    VLMR_INTERFACE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, IUnknown, M(Invoke))
    VLMR_INTERFACE(ICoreWebView2WebMessageReceivedEventHandler, IUnknown, M(Invoke))
    VLMR_INTERFACE(ICoreWebView2WebMessageReceivedEventArgs, IUnknown, M(get_Source) M(get_WebMessageAsJson)
        M(TryGetWebMessageAsString))
    VLMR_INTERFACE(ICoreWebView2NavigationStartingEventHandler, IUnknown, M(Invoke))
    VLMR_INTERFACE(ICoreWebView2NavigationStartingEventArgs, IUnknown, M(get_Uri) M(get_IsUserInitiated)
        M(get_IsRedirected) M(get_RequestHeaders) M(get_Cancel) M(put_Cancel) M(get_NavigationId))
    VLMR_INTERFACE(ICoreWebView2NavigationCompletedEventHandler, IUnknown, M(Invoke))
    VLMR_INTERFACE(ICoreWebView2NavigationCompletedEventArgs, IUnknown, M(get_IsSuccess)
        M(get_WebErrorStatus) M(get_NavigationId))
    VLMR_INTERFACE(ICoreWebView2ProcessFailedEventHandler, IUnknown, M(Invoke))
    VLMR_INTERFACE(ICoreWebView2ProcessFailedEventArgs, IUnknown, M(get_ProcessFailedKind))
    VLMR_INTERFACE(ICoreWebView2NewWindowRequestedEventHandler, IUnknown, M(Invoke))
    VLMR_INTERFACE(ICoreWebView2NewWindowRequestedEventArgs, IUnknown, M(get_Uri) M(put_NewWindow)
        M(get_NewWindow) M(put_Handled) M(get_Handled) M(get_IsUserInitiated) M(GetDeferral)
        M(get_WindowFeatures))
    VLMR_INTERFACE(ICoreWebView2PermissionRequestedEventHandler, IUnknown, M(Invoke))
    VLMR_INTERFACE(ICoreWebView2PermissionRequestedEventArgs, IUnknown, M(get_Uri) M(get_PermissionKind)
        M(get_IsUserInitiated) M(get_State) M(put_State) M(GetDeferral))
    VLMR_INTERFACE(ICoreWebView2ContainsFullScreenElementChangedEventHandler, IUnknown, M(Invoke))
    VLMR_INTERFACE(ICoreWebView2DocumentTitleChangedEventHandler, IUnknown, M(Invoke))
    VLMR_INTERFACE(ICoreWebView2WebResourceRequestedEventHandler, IUnknown, M(Invoke))
    VLMR_INTERFACE(ICoreWebView2WebResourceRequestedEventArgs, IUnknown, M(get_Request) M(get_Response)
        M(put_Response) M(GetDeferral) M(get_ResourceContext))
    VLMR_INTERFACE(ICoreWebView2WebResourceRequest, IUnknown, M(get_Uri) M(put_Uri) M(get_Method)
        M(put_Method) M(get_Content) M(put_Content) M(get_Headers))
    VLMR_INTERFACE(ICoreWebView2WebResourceResponse, IUnknown, M(get_Content) M(put_Content) M(get_Headers)
        M(get_StatusCode) M(put_StatusCode) M(get_ReasonPhrase) M(put_ReasonPhrase))
    VLMR_INTERFACE(ICoreWebView2Deferral, IUnknown, M(Complete))
    VLMR_INTERFACE(ICoreWebView2AcceleratorKeyPressedEventHandler, IUnknown, M(Invoke))
    VLMR_INTERFACE(ICoreWebView2AcceleratorKeyPressedEventArgs, IUnknown, M(get_KeyEventKind)
        M(get_VirtualKey) M(get_KeyEventLParam) M(get_PhysicalKeyStatus) M(get_Handled) M(put_Handled))
    VLMR_INTERFACE(ICoreWebView2ContentLoadingEventHandler, IUnknown, M(Invoke))
    VLMR_INTERFACE(ICoreWebView2DownloadStartingEventHandler, IUnknown, M(Invoke))
  };
  // clang-format on
  return all;
}

#undef M
#undef M_COM
#undef VLMR_INTERFACE

// One enum with its size and its enumerators, in the order the table lists them. That order
// counts, because the test compares the whole list at once.
struct declared_enum {
  std::string name;
  // sizeof the enum type, which follows from its underlying type and not from the values it
  // happens to have.
  std::size_t size;
  std::vector<std::pair<std::string, long long>> values;
};

// Widened to long long so that values compare as numbers whatever the underlying type is. Unlike
// M(), this names the enumerator outright, so one that is not declared stops the build.
#define V(value) {#value, static_cast<long long>(value)},
// VALUES is a run of V() entries, each with its own comma, in the same way as the method lists.
#define VLMR_ENUM(E, VALUES) declared_enum{#E, sizeof(E), {VALUES}},

// Built once, on first use, like the interface table. A value left out here or listed out of turn
// shows up as a difference from the facts' list, and an enum left out shows up by count and by
// name.
const std::vector<declared_enum>& declared_enums() {
  // clang-format off
  static const std::vector<declared_enum> all{
    VLMR_ENUM(COREWEBVIEW2_PERMISSION_KIND, V(COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION)
        V(COREWEBVIEW2_PERMISSION_KIND_MICROPHONE) V(COREWEBVIEW2_PERMISSION_KIND_CAMERA)
        V(COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION) V(COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS)
        V(COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS) V(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ)
        V(COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS)
        V(COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE) V(COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY)
        V(COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS)
        V(COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES)
        V(COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT) V(COREWEBVIEW2_PERMISSION_KIND_PERSISTENT_STORAGE))
    VLMR_ENUM(COREWEBVIEW2_PERMISSION_STATE, V(COREWEBVIEW2_PERMISSION_STATE_DEFAULT)
        V(COREWEBVIEW2_PERMISSION_STATE_ALLOW) V(COREWEBVIEW2_PERMISSION_STATE_DENY))
    VLMR_ENUM(COREWEBVIEW2_PROCESS_FAILED_KIND, V(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
        V(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
        V(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
        V(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED)
        V(COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED)
        V(COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED)
        V(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED)
        V(COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED)
        V(COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED)
        V(COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED))
    VLMR_ENUM(COREWEBVIEW2_WEB_ERROR_STATUS, V(COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN)
        V(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT)
        V(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED)
        V(COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS)
        V(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED)
        V(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID)
        V(COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE) V(COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT)
        V(COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE)
        V(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED) V(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET)
        V(COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED) V(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT)
        V(COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED)
        V(COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) V(COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED)
        V(COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR)
        V(COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED)
        V(COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED))
    VLMR_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT, V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)
        V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT) V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET)
        V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE) V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA)
        V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT) V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT)
        V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST) V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH)
        V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK) V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE)
        V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET) V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST)
        V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE) V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING)
        V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT) V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER))
    VLMR_ENUM(COREWEBVIEW2_MOVE_FOCUS_REASON, V(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC)
        V(COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT) V(COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS))
    VLMR_ENUM(COREWEBVIEW2_KEY_EVENT_KIND, V(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN)
        V(COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP) V(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)
        V(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP))
    VLMR_ENUM(COREWEBVIEW2_SCRIPT_DIALOG_KIND, V(COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT)
        V(COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM) V(COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT)
        V(COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD))
    VLMR_ENUM(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, V(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG)
        V(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG))
    VLMR_ENUM(COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND, V(COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY)
        V(COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_ALLOW) V(COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY_CORS))
  };
  // clang-format on
  return all;
}

#undef V
#undef VLMR_ENUM

// ---- What the facts say ----

const json& facts() {
  // Read and parsed once and then shared by the tests. If the file is missing or malformed,
  // json::parse throws, the table stays uninitialised, and the next test to ask tries again and
  // fails in the same way.
  static const json table = [] {
    // The path is joined from two adjacent literals, so the build must define VLMR_SOURCE_DIR as a
    // quoted string.
    std::ifstream file(VLMR_SOURCE_DIR "/tests/unit/data/webview2_facts.json");
    return json::parse(file);
  }();
  return table;
}

// The facts' spelling of a type, in type_key's terms. "int (= INT32)" is the facts' note that R's int
// is a 4-byte signed integer.
std::string fact_type_key(std::string type) {
  // Keeps what the note names: in "int (= INT32)" the note starts at 3 and the text has 13
  // characters, so 13 - 3 - 5 = 5 characters from position 7 give "INT32". The 5 taken off are the
  // four of " (= " and the closing bracket, which must therefore be the last character.
  if (auto note = type.find(" (= "); note != std::string::npos)
    type = type.substr(note + 4, type.size() - note - 5);
  // Trailing stars are counted and taken off so that the map needs only the bare names, then put
  // back behind the key. "LPWSTR*" becomes "LPWSTR", then "utf16*", and ends as "utf16**", the
  // same as type_key gives for a pointer to an LPWSTR.
  std::size_t stars = 0;
  while (!type.empty() && type.back() == '*') {
    type.pop_back();
    ++stars;
  }
  // Names that are mere aliases to the compiler fall together here just as they do in type_key:
  // BOOL, INT32 and HRESULT are all "i32". The string, handle and REFIID names hide a pointer, a
  // reference or a const, which has to be spelled out.
  static const std::map<std::string, std::string> keys{{"BOOL", "i32"},
                                                       {"INT32", "i32"},
                                                       {"int", "i32"},
                                                       {"INT", "i32"},
                                                       {"HRESULT", "i32"},
                                                       {"UINT32", "u32"},
                                                       {"UINT", "u32"},
                                                       {"ULONG", "u32"},
                                                       {"UINT64", "u64"},
                                                       {"INT64", "i64"},
                                                       {"double", "f64"},
                                                       {"LPCWSTR", "const utf16*"},
                                                       {"PCWSTR", "const utf16*"},
                                                       {"LPWSTR", "utf16*"},
                                                       {"HWND", "HWND__*"},
                                                       {"REFIID", "const GUID&"}};
  auto key = keys.find(type);
  // A type without an entry keeps its name, which is right for structs, enums, interfaces and
  // void, since type_key names those the same way.
  return (key != keys.end() ? key->second : type) + std::string(stars, '*');
}

// Gives null for an interface the table lacks, and callers must check for it. Otherwise the
// pointer goes into the static table and needs no freeing.
const declared_interface* find_declared(const std::string& name) {
  for (const auto& d : declared_interfaces())
    if (d.name == name) return &d;
  return nullptr;
}

// The pointer belongs to d and lasts as long as d does. Null means the name is not in the M() list
// at all; a listed method that the interface does not declare is found, with present false.
const declared_method* find_method(const declared_interface& d, const std::string& name) {
  for (const auto& m : d.methods)
    if (m.name == name) return &m;
  return nullptr;
}

// ---- The checks ----

TEST(WebView2Abi, TheDeclaredInterfacesAreTheFactsOnesWithTheirIidsAndParents) {
  const auto& interfaces = facts().at("interfaces");
  // Pins the size of the facts themselves, so that a truncated or extended file is noticed before
  // it is used as the measure. A wrong count ends the test here.
  ASSERT_EQ(interfaces.size(), 46u);  // IUnknown, the 43 of the facts and two handlers they refer to
  // The loop below finds facts the table lacks; equal counts add the other direction, that the
  // table has nothing the facts lack.
  EXPECT_EQ(declared_interfaces().size(), interfaces.size()) << "an interface is checked that the facts lack";
  for (const auto& fact : interfaces) {
    const std::string name = fact.at("name");
    const auto* d = find_declared(name);
    if (!d) {
      // Recorded without ending the test, so one run lists all the missing interfaces; the
      // continue keeps the null d from being used.
      ADD_FAILURE() << name << " is not checked";
      continue;
    }
    EXPECT_EQ(d->iid, fact.at("iid").get<std::string>()) << name;
    // The root has a null parent in the facts, which is matched to the empty string
    // describe_interface() leaves for it.
    EXPECT_EQ(d->parent, fact.at("parent").is_null() ? "" : fact.at("parent").get<std::string>()) << name;
    EXPECT_TRUE(d->derives_from_parent) << name << " does not derive from " << d->parent;
    // Nothing but the vtable pointer: no data member, no second base.
    EXPECT_EQ(d->size, sizeof(void*)) << name;
  }
}

// Calls through a COM pointer go by position in the vtable, so one method missing or out of order
// shifts those after it. Comparing each slot shows the first method that moved as well as the ones
// it pushed along.
TEST(WebView2Abi, EveryMethodSitsInItsSlot) {
  for (const auto& fact : facts().at("interfaces")) {
    const std::string name = fact.at("name");
    const auto* d = find_declared(name);
    if (!d) continue;  // reported above
    // The loop goes by the facts' methods, so a surplus M() entry would pass unseen without this
    // count.
    EXPECT_EQ(d->methods.size(), fact.at("methods").size())
        << name << ": the methods checked and the facts differ";
    for (const auto& method : fact.at("methods")) {
      const std::string where = name + "::" + method.at("name").get<std::string>();
      const auto* m = find_method(*d, method.at("name"));
      if (!m) {
        // The name is missing from the M() list, as opposed to the interface, which is the next
        // case.
        ADD_FAILURE() << where << " is not checked";
        continue;
      }
      // An absent method has only default values, so the checks below would add four more failures
      // that say nothing new.
      if (!m->present) {
        ADD_FAILURE() << where << " is not declared";
        continue;
      }
      // A method declared in a base has a slot as well, so the slot alone would not tell that it
      // belongs to another interface.
      EXPECT_TRUE(m->own) << where << " is inherited, not declared by " << name;
      EXPECT_TRUE(m->is_virtual) << where << " is not virtual";
      // A non-virtual method has slot -1 and so fails here too, after the clearer message above.
      EXPECT_EQ(m->slot, method.at("slot").get<std::ptrdiff_t>()) << where;
      // A COM caller passes the interface pointer as it stands, with no offset added, so the
      // method must expect the object at that very address.
      EXPECT_EQ(m->adjust, 0) << where;
    }
  }
}

// Both sides are brought to the same spelling, type_key for the declarations and fact_type_key for
// the facts, and compared as text. Aliases of equal width and sign therefore match, while a
// changed width, const, star or reference does not.
TEST(WebView2Abi, EveryMethodHasTheFactsReturnAndParameterTypes) {
  for (const auto& fact : facts().at("interfaces")) {
    const std::string name = fact.at("name");
    const auto* d = find_declared(name);
    if (!d) continue;
    for (const auto& method : fact.at("methods")) {
      const auto* m = find_method(*d, method.at("name"));
      // A missing method is left to the slot test, so one cause is not reported twice.
      if (!m || !m->present) continue;  // reported above
      const std::string where = name + "::" + m->name;
      EXPECT_EQ(m->returns, fact_type_key(method.at("returns"))) << where;
      std::vector<std::string> expected;
      for (const auto& p : method.at("params")) expected.push_back(fact_type_key(p));
      // The lists are compared whole, so the number of parameters and their order are checked
      // along with the types, and a failure prints both.
      EXPECT_EQ(m->params, expected) << where;
    }
  }
}

// Enum values cross the interface as plain numbers, so each must equal the runtime's. The type
// must also be as wide as the runtime takes it to be, because some are written through a pointer.
TEST(WebView2Abi, EnumsHaveTheFactsValuesInFourBytes) {
  const auto& enums = facts().at("enums");
  EXPECT_EQ(declared_enums().size(), enums.size());
  // The facts keep enums in an object keyed by name, where interfaces are an array whose entries
  // carry their name.
  for (const auto& [name, values] : enums.items()) {
    const declared_enum* d = nullptr;
    for (const auto& e : declared_enums())
      if (e.name == name) d = &e;
    if (!d) {
      ADD_FAILURE() << name << " is not checked";
      continue;
    }
    // A narrower type would have its neighbours in memory overwritten when the runtime stores four
    // bytes through a pointer to it.
    EXPECT_EQ(d->size, 4u) << name;
    std::vector<std::pair<std::string, long long>> expected;
    // Each fact is a pair of name and number.
    for (const auto& v : values) expected.emplace_back(v.at(0), v.at(1));
    // Compares names, values and order in one go, so a missing, extra or misplaced enumerator
    // fails as a wrong number does.
    EXPECT_EQ(d->values, expected) << name;
  }
}

// The runtime fills this struct through a pointer, so its size, the offsets and the field types
// must all agree with the facts.
TEST(WebView2Abi, PhysicalKeyStatusHasTheFactsLayout) {
  using S = COREWEBVIEW2_PHYSICAL_KEY_STATUS;
  // One field as the compiler laid it out; the facts give the same three things in the same order.
  struct field {
    std::size_t offset;
    std::string name;
    std::string type;
  };
// Takes offset, name and type from one spelling of the field, so the three cannot drift apart. A
// field that is not declared stops the build.
#define F(f)                                       \
  field {                                          \
    offsetof(S, f), #f, type_key<decltype(S::f)>() \
  }
  // Listed in the order of the facts, since the loop below pairs the two by position.
  const std::vector<field> declared{F(RepeatCount),   F(ScanCode),   F(IsExtendedKey),
                                    F(IsMenuKeyDown), F(WasKeyDown), F(IsKeyReleased)};
#undef F
  const auto& fact = facts().at("structs").at("COREWEBVIEW2_PHYSICAL_KEY_STATUS");
  // Shows a field added at the end, which would change none of the listed offsets.
  EXPECT_EQ(sizeof(S), fact.at("size").get<std::size_t>());
  // Ends the test on a difference, because the loop uses one index for both lists.
  ASSERT_EQ(declared.size(), fact.at("fields").size());
  for (std::size_t i = 0; i < declared.size(); ++i) {
    const auto& f = fact.at("fields").at(i);
    EXPECT_EQ(declared[i].offset, f.at(0).get<std::size_t>()) << declared[i].name;
    EXPECT_EQ(declared[i].name, f.at(1).get<std::string>());
    // Offsets and size can agree while a type is wrong: if IsKeyReleased, the last field, were a
    // bool, it would keep its offset and padding would bring the struct back to the same size.
    EXPECT_EQ(declared[i].type, fact_type_key(f.at(2))) << declared[i].name;
  }
}

}  // namespace
