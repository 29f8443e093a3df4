/*
 * Declares in-process substitutes for the WebView2 COM objects, so that a program written against
 * that API can be driven by JSON commands and observed through JSON reports. An environment is
 * asked for controllers, a controller holds the webview it was built with, and a webview holds its
 * settings and the environment it came from. Each event has its own event_list, and the add_ and
 * remove_ methods of webview and controller go through two small templates that also report how
 * many handlers are left. Page rules, script results and id counters live in one engine_state
 * reached through engine(), which the objects share without locking. Operations that are not
 * simulated return E_NOTIMPL, and some events can be registered for but are never raised.
 */
#pragma once

// The stand-in runtime's objects: the environment, the controller with its child window, the webview
// and its settings. Everything runs on the UI thread that made the controller, as with the runtime:
// calls come from it, and every event is posted to it and raised from its message loop.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "args.hpp"
#include "control.hpp"

namespace standin {

// Declared ahead because engine_state keeps webview pointers and webview keeps a controller
// pointer, both before those classes are defined. Only pointers and references to them may be used
// until then.
class controller;
class webview;

// Handlers registered for one event: tokens unique in the process, raised over a copy so that a
// handler may remove itself or others.
template <class Handler>
class event_list {
 public:
  // Both pointers are checked before anything changes, so a refused call uses up no token and
  // leaves the list as it was. The same handler may be added twice: it gets two tokens and is
  // called twice per raise.
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    // The counter is raised before it is read, so the first token is 1 and the next 2. A zeroed
    // token therefore matches no registration.
    token->value = ++next_token();
    entries_.emplace_back(token->value, com_ptr<Handler>(handler));
    return S_OK;
  }
  // An unknown or already removed token matches nothing and is ignored, so removing twice does no
  // harm.
  void remove(EventRegistrationToken token) {
    std::erase_if(entries_, [&](const auto& e) { return e.first == token.value; });
  }
  template <class Call>
  void raise(Call&& call) {
    // The copy also fixes who is called in this round. A handler removed, or a list cleared, by an
    // earlier handler is still called this time, and one added meanwhile waits for the next raise.
    // The copied com_ptrs stay in place until the loop ends.
    const auto copy = entries_;
    for (const auto& entry : copy) call(entry.second.get());
  }
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  // A static inside a member of a class template exists once per instantiation, so lists with the
  // same Handler type draw from one counter. It is not locked, which relies on registrations
  // coming from a single thread.
  static INT64& next_token() {
    static INT64 token = 0;
    return token;
  }
  // Kept in order of registration, which is also the order in which raise calls the handlers.
  std::vector<std::pair<INT64, com_ptr<Handler>>> entries_;
};

// What a test said an address does, set with the "page" command.
struct page_rule {
  // The optional fields tell "nothing was said" from a value: an absent title differs from an
  // empty one, and an absent fail differs from any status code, including one whose number is 0.
  std::wstring uri;
  bool prefix = false;
  std::optional<std::wstring> title;
  std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> fail;
  bool hold = false;
};

// Process-wide state, UI thread only.
struct engine_state {
  std::wstring version;
  // The defaults 8 and 3 are also the highest versions the classes below implement, since webview
  // derives from ICoreWebView2_8 and settings from ICoreWebView2Settings3. Answering a higher
  // level would first need the methods of that interface.
  int webview_level = 8;   // the newest ICoreWebView2_N answered
  int settings_level = 3;  // the newest ICoreWebView2SettingsN answered
  HRESULT controller_failure = S_OK;
  std::vector<page_rule> pages;
  std::vector<std::pair<std::wstring, std::string>> script_results;
  // Plain pointers that hold no reference, so an entry may be used only while its webview lives
  // and has to leave the list before the object is destroyed.
  std::vector<webview*> webviews;
  int next_webview = 1;
  // Counts from 1, while navigation::id and webview::current_ start at 0, so their initial value
  // is never equal to the first number taken from here.
  UINT64 next_navigation = 1;
  const page_rule* rule_for(const std::wstring& uri) const;
  webview* find(const json& command) const;
};
// Returns a reference to the shared state, so a change made through it is seen by every later
// reader, for instance get_BrowserVersionString, which reads the version anew at each call.
engine_state& engine();

// Runs a test's command (on the UI thread).
void run_command(const json& command);

// Implements the first environment interface only. Supporting a newer one takes a new base class,
// its methods and a matching entry in find.
class environment final : public object<ICoreWebView2Environment> {
 public:
  explicit environment(HWND ui) : ui_(ui) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return out_string(engine().version, version);
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler* handler, EventRegistrationToken* token) override {
    // The cast passes the same pointer under another handler type and converts nothing. That is
    // enough to store and release the handler; raising it would also need an Invoke of the same
    // shape in both types.
    return new_version_.add(reinterpret_cast<history_changed_handler*>(handler), token);
  }
  // Succeeds whether or not the token was known, since the list ignores tokens it does not hold.
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) override {
    new_version_.remove(token);
    return S_OK;
  }

 protected:
  void* find(REFIID riid) override { return answer<ICoreWebView2Environment>(this, riid); }

 private:
  HWND ui_;
  // Never raised: the stand-in is never updated.
  event_list<history_changed_handler> new_version_;
};

// Deriving from ICoreWebView2Settings3 brings in the methods of the two older settings interfaces
// as well, so this one class has to implement all three.
class settings final : public object<ICoreWebView2Settings3> {
 public:
  explicit settings(int webview) : webview_(webview) {}
// Each use writes a getter and a setter for one BOOL property. STANDIN_SETTING(IsScriptEnabled,
// script) gives get_IsScriptEnabled, which reads script, and put_IsScriptEnabled, which calls
// put("IsScriptEnabled", script, value). The first argument must be spelled as in the interface:
// override rejects any other name, and the same text becomes the name handed to put.
#define STANDIN_SETTING(name, member)                          \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override { \
    return out_bool(member, value);                            \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {  \
    return put(#name, member, value);                          \
  }
  STANDIN_SETTING(IsScriptEnabled, script)
  STANDIN_SETTING(IsWebMessageEnabled, web_message)
  STANDIN_SETTING(AreDefaultScriptDialogsEnabled, script_dialogs)
  STANDIN_SETTING(IsStatusBarEnabled, status_bar)
  STANDIN_SETTING(AreDevToolsEnabled, devtools)
  STANDIN_SETTING(AreDefaultContextMenusEnabled, context_menus)
  STANDIN_SETTING(AreHostObjectsAllowed, host_objects)
  STANDIN_SETTING(IsZoomControlEnabled, zoom_control)
  STANDIN_SETTING(IsBuiltInErrorPageEnabled, error_page)
  STANDIN_SETTING(AreBrowserAcceleratorKeysEnabled, browser_keys)
#undef STANDIN_SETTING
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override {
    return out_string(user_agent, value);
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override;

  json snapshot() const;

  // The runtime's defaults: everything on.
  bool script = true, web_message = true, script_dialogs = true, status_bar = true, devtools = true,
       context_menus = true, host_objects = true, zoom_control = true, error_page = true, browser_keys = true;
  // Kept apart from the flags above because the macro handles BOOL properties only; a string has
  // its own getter and setter.
  std::wstring user_agent;

 protected:
  void* find(REFIID riid) override;

 private:
  // Takes the member by reference so that one function can serve all ten flags. The value arrives
  // as a BOOL, which is an int, and is stored in a bool, so any nonzero value counts as true.
  HRESULT put(const char* name, bool& member, BOOL value);
  // A number instead of a pointer: the webview owns its settings, so a counted pointer back would
  // form a cycle, and a plain one would dangle if a caller kept the settings longer than the
  // webview.
  int webview_;
};

// A navigation on its way: what NavigationStarting said and what comes of it.
struct navigation {
  // Filled in before the navigation is handed on; 0 is only the initial value, as real numbers
  // come from engine_state::next_navigation, which starts at 1.
  UINT64 id = 0;
  std::wstring uri;
  bool user = false;
  bool redirected = false;
  // Optional because an empty document is still a document: a present but empty string differs
  // from a navigation to an address.
  std::optional<std::wstring> html;          // NavigateToString's document
  // Optional because 0 is a valid index, that of the oldest entry, and so cannot stand for "not a
  // history move".
  std::optional<std::size_t> history_entry;  // GoBack/GoForward: the entry it goes to
};

// One object implements the whole chain from ICoreWebView2 to ICoreWebView2_8, because each
// interface derives from the one before. Its own state is what the getters answer from: source and
// title, a history list with a position, and flags for muting and full screen.
class webview final : public object<ICoreWebView2_8> {
 public:
  webview(HWND ui, com_ptr<ICoreWebView2Environment> environment);
  ~webview() override;

  // ICoreWebView2
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return out_string(source_, uri); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
  // The add_ and remove_ methods of an event have to name the same list and the same string. A
  // token is looked up only in the list passed, so a mismatch would leave the handler registered
  // and report the count of another event.
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return added("NavigationStarting", navigation_starting_, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
    return removed("NavigationStarting", navigation_starting_, t);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken* t) override {
    // added takes any handler type, but the list's own add does not, so a handler whose type
    // differs from the list's must be cast first. The pointer itself stays the same.
    return added("ContentLoading", content_loading_, reinterpret_cast<content_loading_handler*>(h), t);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override {
    return removed("ContentLoading", content_loading_, t);
  }
  // Never raised: its arguments are not among our declarations.
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* h,
                                              EventRegistrationToken* t) override {
    return added("SourceChanged", source_changed_, reinterpret_cast<history_changed_handler*>(h), t);
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken t) override {
    return removed("SourceChanged", source_changed_, t);
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* h,
                                               EventRegistrationToken* t) override {
    return added("HistoryChanged", history_changed_, reinterpret_cast<history_changed_handler*>(h), t);
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken t) override {
    return removed("HistoryChanged", history_changed_, t);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return added("NavigationCompleted", navigation_completed_, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
    return removed("NavigationCompleted", navigation_completed_, t);
  }
  // Frames are not simulated: registered, never raised.
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                        EventRegistrationToken* t) override {
    // Uses the handler type of NavigationStarting but a list of its own, so a handler registered
    // here is not called when navigation_starting_ is raised.
    return added("FrameNavigationStarting", frame_starting_, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken t) override {
    return removed("FrameNavigationStarting", frame_starting_, t);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                         EventRegistrationToken* t) override {
    return added("FrameNavigationCompleted", frame_completed_, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken t) override {
    return removed("FrameNavigationCompleted", frame_completed_, t);
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return added("ScriptDialogOpening", script_dialog_, reinterpret_cast<history_changed_handler*>(h), t);
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken t) override {
    return removed("ScriptDialogOpening", script_dialog_, t);
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return added("PermissionRequested", permission_requested_, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken t) override {
    return removed("PermissionRequested", permission_requested_, t);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* t) override {
    return added("ProcessFailed", process_failed_, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
    return removed("ProcessFailed", process_failed_, t);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override {
    // Returns without touching the handler, so its completion never arrives. A caller has to look
    // at the result and not wait for the callback; CallDevToolsProtocolMethod, TrySuspend and
    // PrintToPdf behave the same way.
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return added("WebMessageReceived", web_message_, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
    return removed("WebMessageReceived", web_message_, t);
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override {
    if (!value) return E_POINTER;
    *value = GetCurrentProcessId();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override {
    // With three entries and the position at 2, back is possible and forward is not; at 0 it is
    // the reverse. An empty history answers false whatever the position says.
    return out_bool(history_at_ > 0 && !history_.empty(), value);
  }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override {
    // The 1 is added on the left instead of taken from size(), which is unsigned and would wrap
    // round to a huge number for an empty history. Here an empty history gives 0 + 1 < 0, which is
    // false.
    return out_bool(history_at_ + 1 < history_.size(), value);
  }
  HRESULT STDMETHODCALLTYPE GoBack() override;
  HRESULT STDMETHODCALLTYPE GoForward() override;
  HRESULT STDMETHODCALLTYPE
  GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver** receiver) override {
    // The out pointer is cleared even though the call fails, so a caller that ignores the result
    // finds null and not an uninitialised pointer. A null receiver is accepted and only skipped.
    if (receiver) *receiver = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return added("NewWindowRequested", new_window_, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
    return removed("NewWindowRequested", new_window_, t);
  }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    return added("DocumentTitleChanged", title_changed_, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken t) override {
    return removed("DocumentTitleChanged", title_changed_, t);
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override { return out_string(title_, title); }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT*) override;
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler* h, EventRegistrationToken* t) override {
    return added("ContainsFullScreenElementChanged", fullscreen_changed_, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken t) override {
    return removed("ContainsFullScreenElementChanged", fullscreen_changed_, t);
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override {
    return out_bool(fullscreen_, value);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    return added("WebResourceRequested", resource_requested_, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
    return removed("WebResourceRequested", resource_requested_, t);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    return added("WindowCloseRequested", close_requested_, reinterpret_cast<history_changed_handler*>(h), t);
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken t) override {
    return removed("WindowCloseRequested", close_requested_, t);
  }

  // ICoreWebView2_2
  HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(
      ICoreWebView2WebResourceResponseReceivedEventHandler* h, EventRegistrationToken* t) override {
    return added("WebResourceResponseReceived", response_received_,
                 reinterpret_cast<history_changed_handler*>(h), t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken t) override {
    return removed("WebResourceResponseReceived", response_received_, t);
  }
  // The request is not looked at, and no navigation starts.
  HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler* h,
                                                 EventRegistrationToken* t) override {
    return added("DOMContentLoaded", dom_content_loaded_, reinterpret_cast<history_changed_handler*>(h), t);
  }
  HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken t) override {
    return removed("DOMContentLoaded", dom_content_loaded_, t);
  }
  HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager** manager) override {
    if (manager) *manager = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** out) override {
    // Hands out the same environment the constructor was given, not a new one.
    return environment_.copy_to(out);
  }

  // ICoreWebView2_3
  HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) override {
    return E_NOTIMPL;
  }
  // Nothing can be suspended, since TrySuspend is not implemented, so resuming has nothing to do
  // and succeeds, and get_IsSuspended is always false.
  HRESULT STDMETHODCALLTYPE Resume() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* value) override { return out_bool(false, value); }
  HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(
      LPCWSTR host, LPCWSTR folder, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND kind) override;
  HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR host) override;

  // ICoreWebView2_4
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler* h,
                                             EventRegistrationToken* t) override {
    return added("FrameCreated", frame_created_, reinterpret_cast<history_changed_handler*>(h), t);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken t) override {
    return removed("FrameCreated", frame_created_, t);
  }
  // Raised by the test's "download", with arguments that answer IUnknown alone (see README.md).
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken* t) override {
    return added("DownloadStarting", download_starting_, reinterpret_cast<history_changed_handler*>(h), t);
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken t) override {
    return removed("DownloadStarting", download_starting_, t);
  }

  // ICoreWebView2_5
  HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested(
      ICoreWebView2ClientCertificateRequestedEventHandler* h, EventRegistrationToken* t) override {
    return added("ClientCertificateRequested", certificate_requested_,
                 reinterpret_cast<history_changed_handler*>(h), t);
  }
  HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested(EventRegistrationToken t) override {
    return removed("ClientCertificateRequested", certificate_requested_, t);
  }

  // ICoreWebView2_6, _7
  HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() override;
  HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR, ICoreWebView2PrintSettings*,
                                       ICoreWebView2PrintToPdfCompletedHandler*) override {
    return E_NOTIMPL;
  }

  // ICoreWebView2_8
  HRESULT STDMETHODCALLTYPE add_IsMutedChanged(ICoreWebView2IsMutedChangedEventHandler* h,
                                               EventRegistrationToken* t) override {
    return added("IsMutedChanged", muted_changed_, reinterpret_cast<history_changed_handler*>(h), t);
  }
  HRESULT STDMETHODCALLTYPE remove_IsMutedChanged(EventRegistrationToken t) override {
    return removed("IsMutedChanged", muted_changed_, t);
  }
  HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* value) override { return out_bool(muted_, value); }
  HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL value) override;
  HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged(
      ICoreWebView2IsDocumentPlayingAudioChangedEventHandler* h, EventRegistrationToken* t) override {
    return added("IsDocumentPlayingAudioChanged", playing_audio_changed_,
                 reinterpret_cast<history_changed_handler*>(h), t);
  }
  HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged(EventRegistrationToken t) override {
    return removed("IsDocumentPlayingAudioChanged", playing_audio_changed_, t);
  }
  // No playing state is kept: the answer is false at all times, also while muted_ changes.
  HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL* value) override {
    return out_bool(false, value);
  }

  // The stand-in's side.
  int id() const { return id_; }
  HWND ui() const { return ui_; }
  bool closed() const { return closed_; }
  // Stores a plain pointer, because the controller already owns the webview through a com_ptr and
  // a counted pointer back would keep both alive for ever. The controller must be detached with
  // null before it is destroyed.
  void attach(controller* owner) { controller_ = owner; }
  // The controller closed or went: handlers dropped, every later call refused.
  void close();
  const std::wstring& source() const { return source_; }
  const std::wstring& title() const { return title_; }
  // Dereferences settings_, so it must be set by the time this is called. The reference is good
  // only as long as the webview keeps that object.
  const settings& current_settings() const { return *settings_; }
  json snapshot() const;
  void command(const json& command);
  // Browser keys the page did not take (F5, Ctrl+R, zoom keys, F12...): what the runtime would do.
  void browser_key(UINT key, bool control, bool shift);

 protected:
  void* find(REFIID riid) override;

 private:
  // Shared body of the add_ methods. A closed webview refuses before the list is touched;
  // otherwise the list's own result is returned, E_POINTER included, and only a success is
  // reported. The count is taken after adding, so a second handler for one event reports 2.
  template <class List, class Handler>
  HRESULT added(const char* name, List& list, Handler* handler, EventRegistrationToken* token) {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    const HRESULT hr = list.add(handler, token);
    if (SUCCEEDED(hr))
      report({{"event", "handler"}, {"webview", id_}, {"name", name}, {"count", list.size()}});
    return hr;
  }
  // Unlike added, this works after closing too, so a host may unregister in any order while it
  // shuts down. It reports even when the token was unknown, in which case the count is simply
  // unchanged.
  template <class List>
  HRESULT removed(const char* name, List& list, EventRegistrationToken token) {
    list.remove(token);
    report({{"event", "handler"}, {"webview", id_}, {"name", name}, {"count", list.size()}});
    return S_OK;
  }
  // Takes a std::function, so whatever the step captures must be copyable. It must also still be
  // valid when the step runs, by which time the caller's locals may be gone.
  void later(std::function<void()> step);
  HRESULT start(navigation next);
  void starting(navigation next);
  void commit(const navigation& next);
  // Identifies the navigation by number alone, so a caller need not still hold the navigation
  // object when it ends.
  void complete(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, const char* why);
  void finish_held(const json& command);
  bool filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const;
  // The answer comes through then and not as a return value, so work that depends on it belongs
  // inside that callback and not after the call.
  void request_resource(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                        std::function<void(json)> then);
  void set_title(std::wstring title);
  void inject_message(const json& command);
  void raise_new_window(const json& command);
  void raise_permission(const json& command);

  int id_;
  HWND ui_;
  // Counted, so the environment stays alive as long as a webview made from it, even if the host
  // has released its own pointer.
  com_ptr<ICoreWebView2Environment> environment_;
  com_ptr<settings> settings_;
  controller* controller_ = nullptr;
  bool closed_ = false;
  // Source and title have values from the start, so their getters answer before any navigation.
  // The history starts empty all the same: this first about:blank is not an entry in it.
  std::wstring source_ = L"about:blank";
  std::wstring title_ = L"about:blank";
  std::wstring last_html_;
  std::vector<std::wstring> history_;
  // An index into history_ that is 0 both for an empty history and for its first entry, so check
  // that the history is not empty before using it.
  std::size_t history_at_ = 0;
  // A vector keeps the scripts in the order they were added, which a map keyed by the first string
  // would not.
  std::vector<std::pair<std::wstring, std::wstring>> scripts_;
  int next_script_ = 1;
  // A list of pairs and not a map, so one address pattern can appear with several contexts, and
  // even the same pair more than once. The context enum is held as a plain int.
  std::vector<std::pair<std::wstring, int>> filters_;
  std::map<std::wstring, std::wstring> host_mappings_;
  // Strings only: there is no place here for the VARIANT that AddHostObjectToScript receives, so
  // the object itself is not kept in this list.
  std::vector<std::wstring> host_objects_;
  bool muted_ = false;
  bool fullscreen_ = false;
  UINT64 current_ = 0;
  // Navigations are kept here by value under their number, so an entry stays complete after the
  // code that created it has returned. The map is ordered, so the lowest number comes first.
  std::map<UINT64, navigation> held_;

  event_list<ICoreWebView2NavigationStartingEventHandler> navigation_starting_, frame_starting_;
  event_list<content_loading_handler> content_loading_;
  // Apart from history_changed_, whose name fits the type, these events borrow it through the
  // casts in their add_ methods. The compiler cannot tell the lists apart, so passing the wrong
  // one would build without complaint.
  event_list<history_changed_handler> source_changed_, history_changed_, script_dialog_, close_requested_,
      response_received_, dom_content_loaded_, frame_created_, download_starting_, certificate_requested_,
      muted_changed_, playing_audio_changed_;
  event_list<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_, frame_completed_;
  event_list<ICoreWebView2PermissionRequestedEventHandler> permission_requested_;
  event_list<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  event_list<ICoreWebView2WebMessageReceivedEventHandler> web_message_;
  event_list<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
  event_list<ICoreWebView2DocumentTitleChangedEventHandler> title_changed_;
  event_list<ICoreWebView2ContainsFullScreenElementChangedEventHandler> fullscreen_changed_;
  event_list<ICoreWebView2WebResourceRequestedEventHandler> resource_requested_;
};

// Holds the placement side of a webview: parent and child window, bounds, visibility, zoom and
// focus. It owns the webview, while the webview only points back at it.
class controller final : public object<ICoreWebView2Controller> {
 public:
  // The view must not be null: the handler reports of this class read its id without a check.
  controller(com_ptr<webview> view, HWND parent);
  ~controller() override;

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* value) override { return out_bool(visible_, value); }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override;
  // Answers from the stored rectangle and does not ask the window, so it works even when there is
  // no child window.
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (!bounds) return E_POINTER;
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
    if (!zoom) return E_POINTER;
    *zoom = zoom_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override;
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* h,
                                                  EventRegistrationToken* t) override {
    return added("ZoomFactorChanged", zoom_changed_, reinterpret_cast<zoom_factor_changed_handler*>(h), t);
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken t) override {
    return removed("ZoomFactorChanged", zoom_changed_, t);
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return added("MoveFocusRequested", move_focus_requested_, reinterpret_cast<focus_changed_handler*>(h), t);
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken t) override {
    return removed("MoveFocusRequested", move_focus_requested_, t);
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* h,
                                         EventRegistrationToken* t) override {
    return added("GotFocus", got_focus_, reinterpret_cast<focus_changed_handler*>(h), t);
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken t) override {
    return removed("GotFocus", got_focus_, t);
  }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* h,
                                          EventRegistrationToken* t) override {
    return added("LostFocus", lost_focus_, reinterpret_cast<focus_changed_handler*>(h), t);
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken t) override {
    return removed("LostFocus", lost_focus_, t);
  }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                      EventRegistrationToken* t) override {
    // Needs no cast, because accelerator_key_ is declared with the interface's own handler type.
    return added("AcceleratorKeyPressed", accelerator_key_, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken t) override {
    return removed("AcceleratorKeyPressed", accelerator_key_, t);
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    if (!parent) return E_POINTER;
    *parent = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override;

  // Null until a window has been created and again after window_gone, so callers have to check it.
  HWND view_window() const { return window_; }
  json snapshot() const;
  // From the view's window: key presses the runtime reports as accelerators, focus changes.
  bool key(UINT message, WPARAM key, LPARAM lparam);
  void focus_changed(bool got);
  // Only forgets the handle and destroys nothing, as it is meant for a window that is already
  // going. Windows can give an old handle value to a new window, so keeping it could make later
  // calls act on the wrong one.
  void window_gone() { window_ = nullptr; }

 protected:
  void* find(REFIID riid) override { return answer<ICoreWebView2Controller>(this, riid); }

 private:
  // Works like its namesake in webview but checks the controller's own closed_ flag, and takes the
  // number it reports from the view. A second GotFocus handler on webview 1 reports webview 1,
  // name GotFocus and count 2.
  template <class List, class Handler>
  HRESULT added(const char* name, List& list, Handler* handler, EventRegistrationToken* token) {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    const HRESULT hr = list.add(handler, token);
    if (SUCCEEDED(hr))
      report({{"event", "handler"}, {"webview", view_->id()}, {"name", name}, {"count", list.size()}});
    return hr;
  }
  template <class List>
  HRESULT removed(const char* name, List& list, EventRegistrationToken token) {
    list.remove(token);
    // Removal is allowed after closing and still reads the view's id, so view_ has to stay set for
    // the life of the controller and must not be cleared on closing.
    report({{"event", "handler"}, {"webview", view_->id()}, {"name", name}, {"count", list.size()}});
    return S_OK;
  }
  void set_zoom(double zoom);
  void place();

  // The owning link between the two objects: the webview cannot be destroyed while the controller
  // holds it, though a caller's own reference may keep it alive longer.
  com_ptr<webview> view_;
  HWND parent_;
  HWND window_ = nullptr;
  bool closed_ = false;
  // Visible from the start but with an empty rectangle below, so there is no area to show until
  // bounds are given.
  bool visible_ = true;
  RECT bounds_{0, 0, 0, 0};
  double zoom_ = 1.0;
  event_list<zoom_factor_changed_handler> zoom_changed_;
  // Three separate lists of one type, so a token from add_GotFocus does nothing when passed to
  // remove_LostFocus.
  event_list<focus_changed_handler> move_focus_requested_, got_focus_, lost_focus_;
  event_list<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_key_;
};

}  // namespace standin
