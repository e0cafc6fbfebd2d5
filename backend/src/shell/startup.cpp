/*
 * Prepares the context data on a thread with a larger stack, then runs the start-up tasks in a
 * fixed order. The caller blocks until the context thread ends, so the two share a job record on
 * the caller's stack without a lock.
 */
#include "shell/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvane::shell {

AppContext build_context() {
  AppContext ctx;
  ctx.index_page = find_asset("/index.html");
  ctx.content_security_policy = content_security_policy();
  return ctx;
}

namespace {
struct ContextJob {
  const std::function<AppContext()>* routine;
  AppContext result;
  bool panicked = false;
};

void* context_thread(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  // Linux limits thread names to 15 characters; this one has 14.
  pthread_setname_np(pthread_self(), "context-create");
  try {
    job->result = (*job->routine)();
  } catch (...) {
    // An exception leaving a thread function would terminate the process, so it is recorded here
    // and handled after the join.
    job->panicked = true;
  }
  return nullptr;
}
}  // namespace

AppContext build_context_on_thread(const std::function<AppContext()>& routine) {
  ContextJob job{&routine, {}, false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackSize);
  pthread_t th;
  int rc = pthread_create(&th, &attr, context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // pthread_create returns its error code and does not set errno, hence strerror(rc).
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::abort();
  }
  pthread_join(th, nullptr);
  if (job.panicked) {
    std::fprintf(stderr, "generated context panicked during creation\n");
    std::exit(101);
  }
  // The explicit move is needed because a member of a local is not moved implicitly.
  return std::move(job.result);
}

Status run_setup_hook(const AppHandle& app, const StartupHooks& hooks, const std::function<Status()>& install_menu) {
  ORVANE_TRY(install_menu());
  // Calling an empty std::function throws, so each slot is tested first.
  if (hooks.cleanup_orphan_recordings) hooks.cleanup_orphan_recordings();
  if (hooks.run_orphan_cleanup) hooks.run_orphan_cleanup(app);
  if (hooks.spawn_ensure_registered) hooks.spawn_ensure_registered(app);
  return {};
}

std::string setup_failure_text(const OrvaneError& err) {
  return "Failed to setup app: error encountered during setup hook: " + err.display();
}

}  // namespace orvane::shell
