#pragma once

// The stand-in's line to the test driving it: a TCP connection to the address in VLMR_STANDIN_CONTROL
// (127.0.0.1:PORT, where the test listens), one JSON object a line each way. Reports go out from
// any thread; commands come in on a thread of their own and run on the UI thread.

#include <windows.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace standin {

using json = nlohmann::json;

// Connects once per process, with `hello` as the first line, then runs the test's set-up commands by
// `run_now` on this thread until it says {"cmd": "start"}. S_OK without VLMR_STANDIN_CONTROL (nothing
// is reported then), the socket's error when the test cannot be reached.
HRESULT connect_control(const json& hello, const std::function<void(const json&)>& run_now);

// Sends one report line; dropped when there is no channel.
void report(json event);

// The answer to a command that carried an "id": the same id under "reply".
void reply(const json& command, json answer);
void reply_error(const json& command, const std::string& message);

// The calling thread's message-only window, made on first use: tasks posted to it run on that thread,
// in order, also inside a modal dialog's loop.
HWND ui_window();
void post(HWND window, std::function<void()> task);

// Where commands run: on the thread of `window`, by `run` (set once, by the first environment).
void take_commands(HWND window, std::function<void(const json&)> run);

}  // namespace standin
