// The permission check as the bridge runs it for every family call: the client's own table,
// allowed and refused keys, from a local page and from the game site.
//
//   judged/...   what a call costs: the bridge judges a document's caller once, when the document
//                commits, and each call then looks its key up (target: at most 100 ns)
//   judge        judging one caller against the whole table, once per document
//
//   build/bench/bridge/vlmr_bench_permission_check

#include <benchmark/benchmark.h>

#include "bridge/permission_table.hpp"
#include "permissions.hpp"

namespace {

using shell::detail::permission_table;

const permission_table& table() {
  static auto t = *permission_table::compile(vlmr::command_permissions("https://www.korvane.com"));
  return *t;
}

const shell::caller game{"main", "main",
                         "https://www.korvane.com/vlmr/client/game.php?is_client=1&domain=s12", false, false};
const shell::caller elsewhere{"main", "main", "https://www.korvane.com.evil.example/vlmr/client/game.php",
                              false, false};
const shell::caller start_page{"main", "main", "vlmr://localhost/index.html", true, false};

void judged(benchmark::State& state, const char* key, const shell::caller& from, bool expected) {
  const auto judged = table().judge(from);
  if (judged.check(key).allowed != expected) state.SkipWithError("unexpected verdict");
  for (auto _ : state) benchmark::DoNotOptimize(judged.check(key));
}

void judge(benchmark::State& state, const shell::caller& from) {
  for (auto _ : state) benchmark::DoNotOptimize(table().judge(from));
}

}  // namespace

#define CHECK_CASES(kind)                                                                                \
  BENCHMARK_CAPTURE(kind, remote_allowed, "plugin:dialog|ask", game, true);                              \
  BENCHMARK_CAPTURE(kind, remote_allowed_theme_x3, "plugin:window|theme", game, true);                   \
  BENCHMARK_CAPTURE(kind, remote_refused_not_in_table, "plugin:window|set_size", game, false);           \
  BENCHMARK_CAPTURE(kind, remote_refused_other_host, "plugin:dialog|ask", elsewhere, false);             \
  BENCHMARK_CAPTURE(kind, local_allowed, "plugin:notification|register_action_types", start_page, true); \
  BENCHMARK_CAPTURE(kind, local_refused, "plugin:shell|execute", start_page, false);                     \
  BENCHMARK_CAPTURE(kind, unknown_key, "plugin:nothing|here", game, false);                              \
  BENCHMARK_CAPTURE(kind, app_command, "greet", game, true)

CHECK_CASES(judged);
BENCHMARK_CAPTURE(judge, remote, game);
BENCHMARK_CAPTURE(judge, local, start_page);

BENCHMARK_MAIN();
