/*
 * Opens URIs and files in the desktop's default applications and shows items in a file manager,
 * with GIO's functions looked up on first use. Paths are turned into file URIs and then take the
 * same route as a URI given directly. reveal first asks the file manager over D-Bus and opens the
 * parent folder when that call brings no reply.
 */
#include "platform/opener.hpp"

#include <gio/gio.h>

#include <cstdlib>

#include "platform/lazy_library.hpp"

namespace orvane::platform::opener {

namespace lazy {
ORVANE_LAZY_FN(platform::kLibGio, g_app_info_launch_default_for_uri)
ORVANE_LAZY_FN(platform::kLibGio, g_bus_get_sync)
ORVANE_LAZY_FN(platform::kLibGio, g_clear_error)
ORVANE_LAZY_FN(platform::kLibGio, g_dbus_connection_call_sync)
ORVANE_LAZY_FN(platform::kLibGio, g_filename_to_uri)
ORVANE_LAZY_FN(platform::kLibGio, g_free)
ORVANE_LAZY_FN(platform::kLibGio, g_object_unref)
ORVANE_LAZY_FN(platform::kLibGio, g_variant_new)
ORVANE_LAZY_FN(platform::kLibGio, g_variant_unref)
}  // namespace lazy

namespace fs = std::filesystem;

Status open_uri(const std::string& uri) {
  GError* err = nullptr;
  if (!lazy::g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
    std::string msg = err ? err->message : "no default application";
    lazy::g_clear_error(&err);
    return fail(OrvaneError::internal("Failed to open " + uri + ": " + msg));
  }
  return {};
}

namespace {
// Gives an empty string when the path has no URI form, as with a relative path; the reason is not
// kept.
std::string file_uri(const fs::path& p) {
  gchar* u = lazy::g_filename_to_uri(p.c_str(), nullptr, nullptr);
  std::string out = u ? u : "";
  lazy::g_free(u);
  return out;
}

// Only on an existing session bus: asking GIO for one otherwise would start
// a bus daemon of its own.
bool show_in_file_manager(const fs::path& p) {
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!addr || !*addr) return false;
  GError* err = nullptr;
  GDBusConnection* bus = lazy::g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    lazy::g_clear_error(&err);
    return false;
  }
  std::string uri = file_uri(p);
  const gchar* uris[] = {uri.c_str(), nullptr};
  // With no auto-start the call fails if nothing owns the file manager's name, and 2000 ms bounds
  // the wait for one that does not answer; both lead reveal to its fallback. The call takes over
  // the floating variant made here, so only the reply needs an unref.
  GVariant* r = lazy::g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                            "org.freedesktop.FileManager1", "ShowItems",
                                            lazy::g_variant_new("(^ass)", uris, ""), nullptr,
                                            G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &err);
  // Drops only the reference taken above; the session connection is shared within the process.
  lazy::g_object_unref(bus);
  if (!r) {
    lazy::g_clear_error(&err);
    return false;
  }
  lazy::g_variant_unref(r);
  return true;
}
}  // namespace

Status open_path(const fs::path& path) { return open_uri(file_uri(path)); }

Status reveal(const fs::path& path) {
  if (show_in_file_manager(path)) return {};
  return open_uri(file_uri(path.parent_path()));
}

}  // namespace orvane::platform::opener
