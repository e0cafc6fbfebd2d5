// The loopback transport's side of the application, linked with its HTTP
// server into the executables that serve (orvane-serve, the window's).
#include <cstdio>
#include <iostream>

#include "bridge/loopback.hpp"
#include "lib.hpp"
#include "shell/assets.hpp"

namespace orvane {

// `find` hands out an asset's bytes as embedded, still Brotli-compressed, while `unpack`
// decompresses them. A path that is not embedded gives none from both.
bridge::StaticFiles embedded_static_files() {
  return {.find = [](std::string_view path) -> std::optional<bridge::StaticFiles::File> {
            const auto* a = shell::find_asset(path);
            if (!a) return std::nullopt;
            return bridge::StaticFiles::File{a->mime, {reinterpret_cast<const char*>(a->data), a->size}};
          },
          .unpack = [](std::string_view path) -> std::optional<std::string> {
            const auto* a = shell::find_asset(path);
            return a ? shell::decompress(*a) : std::nullopt;
          },
          .page_policy = shell::content_security_policy()};
}

int serve_loopback(const bridge::Bridge& bridge, int port, const sigset_t& stop) {
  bridge::LoopbackServer server(bridge, embedded_static_files());
  if (server.start(port) < 0) {
    std::fprintf(stderr, "orvane: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  // std::endl flushes, so a program reading this through a pipe gets the address before the wait
  // below.
  std::cout << server.url() << std::endl;
  int sig = 0;
  // sigwait needs the signals in `stop` to be blocked already; otherwise one could take its
  // default action instead of ending this wait.
  sigwait(&stop, &sig);
  server.stop();
  return 0;
}

}  // namespace orvane
