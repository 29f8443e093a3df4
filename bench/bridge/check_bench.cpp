// The permission check as the bridge runs it for every family call: the client's own table,
// allowed and refused keys, from a local page and from the game site. Target: under 1 us a check.
//
//   build/bench/bridge/vlmr_bench_permission_check

#include <benchmark/benchmark.h>

#include "bridge/permission_table.hpp"
#include "permissions.hpp"

namespace {

const shell::detail::permission_table& table() {
  static auto t =
      *shell::detail::permission_table::compile(vlmr::command_permissions("https://www.korvane.com"));
  return *t;
}

const shell::caller game{"main", "main",
                         "https://www.korvane.com/vlmr/client/game.php?is_client=1&domain=s12", false, false};
const shell::caller elsewhere{"main", "main", "https://www.korvane.com.evil.example/vlmr/client/game.php",
                              false, false};
const shell::caller start_page{"main", "main", "vlmr://localhost/index.html", true, false};

void check(benchmark::State& state, const char* key, const shell::caller& from, bool expected) {
  const auto& t = table();
  if (t.check(key, from).allowed != expected) state.SkipWithError("unexpected verdict");
  for (auto _ : state) benchmark::DoNotOptimize(t.check(key, from));
}

}  // namespace

BENCHMARK_CAPTURE(check, remote_allowed, "plugin:dialog|ask", game, true);
BENCHMARK_CAPTURE(check, remote_allowed_theme_x3, "plugin:window|theme", game, true);
BENCHMARK_CAPTURE(check, remote_refused_not_in_table, "plugin:window|set_size", game, false);
BENCHMARK_CAPTURE(check, remote_refused_other_host, "plugin:dialog|ask", elsewhere, false);
BENCHMARK_CAPTURE(check, local_allowed, "plugin:notification|register_action_types", start_page, true);
BENCHMARK_CAPTURE(check, local_refused, "plugin:shell|execute", start_page, false);
BENCHMARK_CAPTURE(check, app_command, "greet", game, true);

BENCHMARK_MAIN();
