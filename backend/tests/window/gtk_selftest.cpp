// The self-test of the real window: checks run in the page as the embedder
// runs scripts, results go to standard output.

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "lib.hpp"
#include "orvane_config.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/navigation.hpp"
#include "window/drag_source.hpp"
#include "window/page_result.hpp"

// From <gdk/gdkx.h>, whose X11 headers would define Status and None over ours.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace orvane::shell {

namespace {

// A body runs as the inside of an async function, so it may await, and what it declares is gone
// when it returns. A check therefore puts the helpers it needs, kPost or kViolations, in front of
// its own text, and whatever a later script has to find goes on window.
struct Check {
  const char* name;
  std::string body;  // an async function body returning {ok, detail}
};

// The handler's promise resolves to {ok, value}: a refused or unknown command comes back as ok
// false with its message in value, which is what the checks below read. They do not expect an
// exception for it.
const char* kPost = "const post = (cmd, args = {}) => window.webkit.messageHandlers.orvane.postMessage({cmd, args});\n";
// This text has to come before the step that breaks the policy, since the listener hears only what
// happens after it is added. The events arrive later than the failed load, hence the polling with
// until. It gives up silently at its limit (30000 ms in steps of 20, so 1500 rounds), and the
// caller must test the condition again in its result.
const char* kViolations =
    "const violations = [];\n"
    "document.addEventListener('securitypolicyviolation', e => violations.push(e.violatedDirective + ' ' + e.blockedURI));\n"
    "const until = async (cond, ms = 30000) => {\n"
    "  for (let t = 0; t < ms && !cond(); t += 20) await new Promise(r => setTimeout(r, 20)); };\n";

// The vault the sidebar check picks in the folder dialog; the script writes it.
std::string chosen_vault() {
  // The null test matters because building a std::string from a null pointer is undefined. With
  // the variable unset the path is simply empty.
  const char* v = std::getenv("ORVANE_WINDOW_TEST_VAULT");
  return v ? v : "";
}

// Answers the folder dialog as a user would: the chosen vault's path typed
// into its location field and Enter, with real key presses. A dialog still
// open a while after is cancelled, so that the run goes on to report it.
gboolean answer_folder_dialog(gpointer) {
  // These two statics carry the state from one timer tick to the next. The timer fires every 200
  // ms, and without the remembered dialog it would type the path again on each tick while the
  // first keys are still arriving.
  static GtkWidget* typed_into = nullptr;
  static gint64 typed_at = 0;
  // GTK hands over the list but not the windows in it, so the list is freed at the end and the
  // widgets are left alone.
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next) {
    if (!GTK_IS_FILE_CHOOSER_DIALOG(t->data) || !gtk_widget_get_visible(GTK_WIDGET(t->data))) continue;
    auto* dialog = GTK_WIDGET(t->data);
    if (dialog == typed_into) {
      // Both times are in microseconds, so the limit is 20 * 1000000 after the typing began. Until
      // then a tick does nothing for this dialog. Afterwards the picture is taken before the
      // cancel, while the dialog is still on the screen.
      if (g_get_monotonic_time() - typed_at > 20 * G_USEC_PER_SEC) {
        GdkWindow* gw = gtk_widget_get_window(dialog);
        if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(gw, 0, 0, gdk_window_get_width(gw), gdk_window_get_height(gw))) {
          const char* dir = std::getenv("ORVANE_WINDOW_TEST");
          gdk_pixbuf_save(shot, (std::string(dir ? dir : ".") + "/folder-dialog.png").c_str(), "png", nullptr, nullptr);
          g_object_unref(shot);
        }
        std::printf("FAIL the folder dialog did not take the typed path (see folder-dialog.png)\n");
        std::fflush(stdout);
        // The page's sidebar check is waiting for the chosen vault's rows at this point.
        // Cancelling closes the dialog, so the check runs to the end of its own waits and reports
        // what it saw.
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      }
      continue;
    }
    // The dialog is marked before the command is started. If xdotool cannot be run there is no
    // second attempt: the following ticks take the branch above and cancel the dialog after 20
    // seconds.
    typed_into = dialog;
    typed_at = g_get_monotonic_time();
    const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(dialog)));
    // The window id and the path reach the shell as $1 and $2, with the second "sh" below filling
    // $0. They are not pasted into the script text, so spaces or quotes in the path are not read
    // as shell syntax.
    const std::string path = chosen_vault();
    // xdotool's "type" takes every word after it: the Enter is a command of its own.
    const gchar* argv[] = {"sh", "-c",
                           "xdotool windowfocus --sync \"$1\" sleep 0.3 key ctrl+l sleep 0.3 && "
                           "xdotool type --delay 30 \"$2\" && sleep 0.6 && xdotool key Return",
                           "sh", xid.c_str(), path.c_str(), nullptr};
    GError* err = nullptr;
    // The call has to return at once. The dialog takes its key presses in this same main loop, so
    // waiting here for xdotool to end would keep the dialog from seeing any of them.
    if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                       &err)) {
      std::printf("FAIL the folder dialog: cannot run xdotool: %s\n", err->message);
      std::fflush(stdout);
      g_clear_error(&err);
    }
  }
  g_list_free(tops);
  // The timer stays for the whole run, because the dialog opens whenever the page's script gets to
  // its button.
  return G_SOURCE_CONTINUE;
}

// The order is part of the checks. The first waits until the app has rendered, and the rest rely
// on that. The sidebar check chooses the vault and opens the session whose episode the health
// record step uses later. Texts that come from C++ are joined into the scripts, the vault path
// through a JSON dump so that it becomes a valid script literal.
std::vector<Check> page_checks() {
  std::string version = config::kVersion;
  return {
      // The page's own frame is there at once; the checks after this one need
      // the whole app, whose bridge takes over the window's event entry.
      {"page loads from the embedded assets",
       "const root = document.getElementById('root');\n"
       "const since = Date.now();\n"
       "while (!document.querySelector('button[title=\"Settings\"]') && Date.now() - since < 60000)\n"
       "  await new Promise(r => setTimeout(r, 20));\n"
       "const bundle = document.querySelector('script[src^=\"/assets/\"]');\n"
       "return {ok: location.href === '" + std::string(kIndexUri) + "' && document.title === 'Orvane Vault' &&\n"
       "  root.childElementCount > 0 && !!bundle && !!document.getElementById('cm-portal-root') &&\n"
       "  !!document.querySelector('button[title=\"Settings\"]'),\n"
       "  detail: location.href + ' | ' + document.title + ' | rendered ' + root.childElementCount};"},
      {"inline script is blocked",
       std::string(kViolations) +
           "const s = document.createElement('script'); s.textContent = 'window.__inlineRan = true;';\n"
           "document.body.appendChild(s); await until(() => violations.length > 0);\n"
           "return {ok: window.__inlineRan === undefined && violations.some(v => v.startsWith('script-src')),\n"
           "  detail: JSON.stringify(violations)};"},
      // A sheet added while the page's own chunk sheets still load applies once they have.
      {"inline style applies",
       std::string(kViolations) +
           "const a = document.createElement('div'); a.setAttribute('style', 'width: 123px; height: 1px');\n"
           "const st = document.createElement('style'); st.textContent = '#selftest-b { width: 77px; height: 1px }';\n"
           "const b = document.createElement('div'); b.id = 'selftest-b';\n"
           "document.head.appendChild(st); document.body.append(a, b);\n"
           "await until(() => getComputedStyle(b).width === '77px');\n"
           "const wa = getComputedStyle(a).width, wb = getComputedStyle(b).width; a.remove(); b.remove();\n"
           "return {ok: wa === '123px' && wb === '77px', detail: wa + ' ' + wb};"},
      {"fetch outside connect-src fails",
       std::string(kViolations) +
           "const tried = [];\n"
           "for (const url of ['http://127.0.0.1:11435/', 'https://example.com/']) {\n"
           "  try { await fetch(url); tried.push(url + ' answered'); } catch (e) { tried.push(url + ' failed'); }\n"
           "}\n"
           "await until(() => violations.length >= 2);\n"
           "return {ok: tried.every(t => t.endsWith('failed')) &&\n"
           "  violations.filter(v => v.startsWith('connect-src')).length === 2,\n"
           "  detail: JSON.stringify({tried, violations})};"},
      {"data image shows, remote image does not",
       std::string(kViolations) +
           "const load = src => new Promise(r => { const i = new Image(); i.onload = () => r('loaded');\n"
           "  i.onerror = () => r('failed'); i.src = src; });\n"
           "const dot = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';\n"
           "const local = await load(dot), remote = await load('https://example.com/x.png');\n"
           "await until(() => violations.length > 0);\n"
           "return {ok: local === 'loaded' && remote === 'failed' && violations.some(v => v.startsWith('img-src')),\n"
           "  detail: JSON.stringify({local, remote, violations})};"},
      {"no remote content in frames",
       std::string(kViolations) + kPost +
           "const f = document.createElement('iframe'); f.src = 'https://example.com/framed';\n"
           "document.body.appendChild(f); await until(() => violations.length > 0);\n"
           "let inside = 'unreachable'; try { inside = f.contentWindow.location.href; } catch (e) { inside = 'cross-origin'; }\n"
           "f.remove();\n"
           "return {ok: violations.some(v => v.startsWith('frame-src')) && inside !== 'https://example.com/framed',\n"
           "  detail: JSON.stringify({violations, inside})};"},
      {"command round trip and event through the window transport",
       std::string(kPost) +
           "const got = []; const prev = window.__orvaneEvent;\n"
           "window.__orvaneEvent = (n, p) => { got.push([n, p]); if (prev) prev(n, p); };\n"
           "const value = {list: [1, null, true], text: 'h\\u00e9 \\u2028 </script>'};\n"
           "const r = await post('selftest_echo', {value});\n"
           "for (let i = 0; i < 3000 && got.length === 0; i++) await new Promise(r => setTimeout(r, 10));\n"
           "const missing = await post('no_such_command');\n"
           "window.__orvaneEvent = prev;\n"
           "const canon = x => Array.isArray(x) ? x.map(canon) : x && typeof x === 'object' ?\n"
           "  Object.fromEntries(Object.keys(x).sort().map(k => [k, canon(x[k])])) : x;\n"
           "const same = x => JSON.stringify(canon(x)) === JSON.stringify(canon(value));\n"
           "return {ok: r.ok === true && same(r.value) && got.length === 1 && got[0][0] === 'selftest-event' &&\n"
           "  same(got[0][1]) && missing.ok === false && missing.value === 'Command no_such_command not found',\n"
           "  detail: JSON.stringify({r, got, missing})};"},
      {"app version answered, window and process operations refused",
       std::string(kPost) +
           "const v = await post('plugin:app|version');\n"
           "const t = await post('plugin:window|set_title', {value: 'x'});\n"
           "const e = await post('plugin:process|exit', {code: 0});\n"
           "const x = await post('plugin:shell|execute', {program: 'sh', args: ['-c', 'true']});\n"
           "return {ok: v.ok && v.value === '" + version + "' &&\n"
           "  !t.ok && t.value === 'Command plugin:window|set_title not allowed by ACL' &&\n"
           "  !e.ok && e.value === 'Command plugin:process|exit not allowed by ACL' &&\n"
           "  !x.ok && x.value === 'Command plugin:shell|execute not allowed by ACL' && document.title === 'Orvane Vault',\n"
           "  detail: JSON.stringify({v, t, e, x})};"},
      {"opener refuses URLs and paths outside its scope",
       std::string(kPost) +
           "const f = await post('plugin:opener|open_url', {url: 'file:///etc/passwd'});\n"
           "const w = await post('plugin:opener|open_url', {url: 'www.example.com'});\n"
           "const p = await post('plugin:opener|open_path', {path: '/etc/passwd'});\n"
           "return {ok: !f.ok && !w.ok && !p.ok && /outside/.test(p.value), detail: JSON.stringify({f, w, p})};"},
      {"the sidebar chooses a vault in the folder dialog, finds José by \"Jose\" and opens a session's files",
       std::string(kViolations) +
           "const rows = () => [...document.querySelectorAll('[role=treeitem]')];\n"
           "const row = name => rows().find(e => e.getAttribute('aria-label') === name);\n"
           "const chosen = " + nlohmann::json(chosen_vault()).dump() + ";\n"
           "const label = () => (document.querySelector('[data-testid=vault-label]')?.textContent || '').trim();\n"
           "await until(() => document.querySelector('button[title=\"Toggle vault index\"]'));\n"
           "document.querySelector('button[title=\"Toggle vault index\"]').click();\n"
           "await until(() => document.querySelector('button[aria-label=\"Select Vault Folder\"]'));\n"
           "const before = label();\n"
           "document.querySelector('button[aria-label=\"Select Vault Folder\"]').click();\n"
           "await until(() => row('José García'));\n"
           "const after = label(), stored = localStorage.getItem('ov_vault_path');\n"
           "const search = document.querySelector('input[aria-label=\"Search people\"]');\n"
           "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(search, 'Jose');\n"
           "search.dispatchEvent(new Event('input', {bubbles: true}));\n"
           "await until(() => row('Episode 2024-03-01') && !row('Müller, Anna'));\n"
           "row('Episode 2024-03-01')?.click();\n"
           "await until(() => row('2024-03-01 14:30 Intake') && row('Session 2024-05-01'));\n"
           "const report = !!row('2024-03-01 14:30 Intake');\n"
           "row('Session 2024-05-01')?.click();\n"
           "await until(() => document.querySelector('[title=\"Open 2024-05-01_scan.pdf\"]'));\n"
           "const heading = [...document.querySelectorAll('h1,h2,h3')].map(h => h.textContent.trim())\n"
           "  .includes('Occupational Medicine › Episode 2024-03-01 › Session 2024-05-01');\n"
           "const file = !!document.querySelector('[title=\"Open 2024-05-01_scan.pdf\"]');\n"
           "return {ok: before !== '' && after === chosen.split('/').pop() && stored === chosen && report && heading &&\n"
           "  file && violations.length === 0,\n"
           "  detail: JSON.stringify({before, after, stored, report, heading, file, violations,\n"
           "    rows: rows().map(r => r.getAttribute('aria-label'))})};"},
      {"navigation away from the app is cancelled",
       "location.href = 'https://example.com/navigated';\n"
       "await new Promise(r => setTimeout(r, 300));\n"
       "return {ok: location.href === '" + std::string(kIndexUri) + "', detail: location.href};"},
  };
}

// Links placed at fixed spots of the view, clicked below with real input events.
const char* kPlaceLinks =
    "const place = (id, href, top, blank) => { const a = document.createElement('a'); a.id = id; a.href = href;\n"
    "  if (blank) a.target = '_blank'; a.textContent = id;\n"
    "  a.setAttribute('style', `position:fixed;left:10px;top:${top}px;width:300px;height:40px;display:block;z-index:99999;background:#fe0`);\n"
    "  a.addEventListener('mouseup', () => window.__linksUp.add(id));\n"
    "  document.body.appendChild(a); };\n"
    "window.__linksUp = new Set();\n"
    "place('blank', 'https://example.com/blank-target', 100, true);\n"
    "place('ctrl', 'https://example.com/ctrl-click', 160, false);\n"
    "place('shift', 'mailto:shift@example.com', 220, false);\n"
    "place('alt', 'https://example.com/alt-click', 280, true);\n"
    "place('middle', 'https://example.com/middle-click', 340, true);\n"
    "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));\n"
    "return {ok: true, detail: ''};";

// The links stay until the page has had every click (a stall bound only).
const char* kLinksClicked =
    "for (let t = 0; t < 60000 && window.__linksUp.size < 5; t += 20) await new Promise(r => setTimeout(r, 20));\n"
    "await new Promise(r => setTimeout(r, 0));\n"
    "for (const id of ['blank', 'ctrl', 'shift', 'alt', 'middle']) document.getElementById(id).remove();\n"
    "return {ok: location.href === 'orvane://localhost/index.html' && window.__linksUp.size === 5,\n"
    "  detail: location.href + ' ' + [...window.__linksUp].join(',')};";

// The y is measured from the top of the view. The x is not stored, as send_click uses 60 for all
// of them, which falls inside targets that span 10 to 310.
struct Click {
  int y;
  guint button;
  GdkModifierType mods;
};
// The heights belong to the tops in kPlaceLinks: a link placed at 100 and 40 high has its middle
// at 100 + 20 = 120, and so on in steps of 60 down to 360. Moving a link there means moving its
// entry here, and kLinksClicked waits for five links.
const Click kClicks[] = {
    {120, 1, GdkModifierType(0)},  // "_blank" target
    {180, 1, GDK_CONTROL_MASK},
    {240, 1, GDK_SHIFT_MASK},
    {300, 1, GDK_MOD1_MASK},       // Alt: left alone
    {360, 2, GdkModifierType(0)},  // middle button: left alone
};

// Builds the events by hand and gives them to GTK in this process, so neither the real pointer nor
// the window focus matters. The view must already be realized, since its GdkWindow is asked for
// the display and the pointer device.
void send_click(GtkWidget* view, const Click& c) {
  GdkWindow* win = gtk_widget_get_window(view);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(win)));
  int vx = 0, vy = 0;
  gtk_widget_translate_coordinates(view, gtk_widget_get_toplevel(view), 0, 0, &vx, &vy);
  GtkAllocation a;
  gtk_widget_get_allocation(view, &a);
  // Coordinates in the view's own window, which may be the toplevel's.
  int x = 60 + (gtk_widget_get_has_window(view) ? 0 : a.x), y = c.y + (gtk_widget_get_has_window(view) ? 0 : a.y);
  // The motion brings the pointer over the target first. The press and the release then follow at
  // the same spot, which is what makes them a click for the page.
  for (GdkEventType type : {GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* ev = gdk_event_new(type);
    gdk_event_set_device(ev, pointer);
    if (type == GDK_MOTION_NOTIFY) {
      // The event owns a reference to its window and gdk_event_free drops it. Without the extra
      // reference taken here, each event would take one away from the view's own window.
      ev->motion.window = GDK_WINDOW(g_object_ref(win));
      ev->motion.x = x;
      ev->motion.y = y;
      ev->motion.state = c.mods;
      ev->motion.time = GDK_CURRENT_TIME;
    } else {
      ev->button.window = GDK_WINDOW(g_object_ref(win));
      ev->button.x = x;
      ev->button.y = y;
      ev->button.button = c.button;
      // GDK reports the state as it was just before an event, so at the release the button still
      // counts as held. Its mask is found by shifting: button 1 keeps GDK_BUTTON1_MASK (256),
      // button 2 gives 512 and button 3 gives 1024. At the press only the modifier keys are set.
      ev->button.state = type == GDK_BUTTON_RELEASE ? GdkModifierType(c.mods | (GDK_BUTTON1_MASK << (c.button - 1))) : c.mods;
      ev->button.time = GDK_CURRENT_TIME;
    }
    gtk_main_do_event(ev);
    gdk_event_free(ev);
  }
}

// Only an exception counts as refused, whether the handler is absent or its promise is rejected. A
// reply of any kind, even one with ok false, would mean that the message got through to the
// bridge, and the check fails.
const char* kForeignCheck =
    "let res;\n"
    "try {\n"
    "  const r = await window.webkit.messageHandlers.orvane.postMessage({cmd: 'plugin:app|version', args: {}});\n"
    "  res = 'answered ' + JSON.stringify(r);\n"
    "} catch (e) { res = 'refused: ' + e; }\n"
    "return {ok: res.startsWith('refused'), detail: location.href + ' ' + res};";

// One static instance goes through the whole chain as the user data of every callback that needs
// state. The callbacks run one after another in the main loop, so nothing here is locked.
// start_selftest fills the first three fields by position, so their order must stay.
struct Run {
  Window* w;
  std::string dir;
  std::vector<Check> checks;
  // Index of the check now running. It moves on only after the result has been reported, and it
  // stays at checks.size() during the link, drop and menu steps that follow.
  std::size_t next = 0;
  // Any count above zero makes finish leave with status 1, so a step that prints FAIL by itself
  // has to raise it too.
  int failed = 0;
  // Keeps a later load of an app page from starting the checks a second time.
  bool app_page_done = false;
  std::size_t clicks_sent = 0;
  std::string dropped;
  // The drag source is given the address of this vector, so it has to live as long as files may be
  // dragged. Being a member of the static run sees to that.
  std::vector<std::string> drag_files;
  std::size_t menus_clicked = 0;
  std::vector<std::string> menus;  // what the window would show, one line a right-click that showed one
};

// Takes the first entry of the first menu, which check_menu expects to be "Exit Orvane Vault"
// under "File". The result is null when the bar, the submenu or its entries are missing. Only the
// child lists are freed, since the widgets belong to their containers.
GtkMenuItem* quit_item(Window& w) {
  if (!w.menubar) return nullptr;
  GList* tops = gtk_container_get_children(GTK_CONTAINER(w.menubar));
  GtkMenuItem* item = nullptr;
  if (tops)
    if (GtkWidget* file = gtk_menu_item_get_submenu(GTK_MENU_ITEM(tops->data))) {
      GList* items = gtk_container_get_children(GTK_CONTAINER(file));
      if (items) item = GTK_MENU_ITEM(items->data);
      g_list_free(items);
    }
  g_list_free(tops);
  return item;
}

// Ends through the menu's quit item: the process then leaves with status 0.
void finish(Run& run) {
  std::printf("window-test: %d failed\n", run.failed);
  std::fflush(stdout);
  GtkMenuItem* quit = quit_item(*run.w);
  // std::_Exit runs no destructors and need not write out buffered text, which is why the summary
  // is flushed first. A missing quit item also ends in failure, because a normal exit through the
  // menu is itself one of the things tested.
  if (run.failed || !quit) std::_Exit(1);
  // The watchdog is set before the item is activated. If quitting works, the process is gone
  // before the five seconds are over. If the main loop goes on instead, the timer fires and turns
  // a hang into a reported failure.
  g_timeout_add_seconds(5, [](gpointer) -> gboolean {
    std::printf("FAIL \"Exit Orvane Vault\" did not end the process\n");
    std::fflush(stdout);
    std::_Exit(1);
  }, nullptr);
  gtk_menu_item_activate(quit);
}

// The detail is printed only for a failure, so a passing run stays at one line a check. The flush
// after each line keeps the results readable up to the last finished check when the process is
// ended from outside.
void report(Run& run, const char* name, WebKitWebView* view, GAsyncResult* res) {
  auto [ok, detail] = page_result(view, res);
  if (!ok) ++run.failed;
  std::printf("%s %s%s%s\n", ok ? "PASS" : "FAIL", name, ok ? "" : ": ", ok ? "" : detail.c_str());
  std::fflush(stdout);
}

void save_screenshot(Run& run) {
  // The folder is also needed later: on_drops_watched writes its file there, and
  // g_file_set_contents does not create missing folders.
  std::filesystem::create_directories(run.dir);
  GdkWindow* gw = gtk_widget_get_window(run.w->window);
  int width = gdk_window_get_width(gw), height = gdk_window_get_height(gw);
  // The picture can be null when the window cannot be read. The test below then skips the saving,
  // and the step is counted as failed.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gw, 0, 0, width, height);
  std::string file = run.dir + "/window.png";
  bool saved = shot && gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr);
  if (shot) g_object_unref(shot);
  if (!saved) ++run.failed;
  std::printf("%s screenshot %s (%dx%d)\n", saved ? "PASS" : "FAIL", file.c_str(), width, height);
  std::fflush(stdout);
}

// The menu bar the setup hook installed, as the user sees it.
void check_menu(Run& run) {
  // The menus are gathered as pairs of a label and its entries and compared as a whole, so an
  // extra menu, a missing entry or a changed order fails as well as a wrong label. A top entry
  // without a submenu is kept with an empty list.
  std::vector<std::pair<std::string, std::vector<std::string>>> seen;
  if (run.w->menubar) {
    GList* tops = gtk_container_get_children(GTK_CONTAINER(run.w->menubar));
    for (GList* t = tops; t; t = t->next) {
      auto* top = GTK_MENU_ITEM(t->data);
      std::vector<std::string> items;
      if (GtkWidget* sub = gtk_menu_item_get_submenu(top)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(sub));
        for (GList* c = children; c; c = c->next)
          items.push_back(GTK_IS_SEPARATOR_MENU_ITEM(c->data) ? "-" : gtk_menu_item_get_label(GTK_MENU_ITEM(c->data)));
        g_list_free(children);
      }
      seen.emplace_back(gtk_menu_item_get_label(top), items);
    }
    g_list_free(tops);
  }
  // The underscores are part of the expected text: gtk_menu_item_get_label returns the label with
  // its mnemonic marks, "Cu_t" and not "Cut". Separators have been noted as "-".
  const decltype(seen) expected = {
      {"File", {"Exit Orvane Vault"}},
      {"Edit", {"_Undo", "_Redo", "-", "Cu_t", "_Copy", "_Paste", "Select _All"}},
      {"Help", {"About Orvane Vault"}},
  };
  // Without a menu bar nothing was gathered and the comparison is already false, so the visibility
  // test is not reached with a null widget.
  bool ok = seen == expected && gtk_widget_get_visible(run.w->menubar);
  if (!ok) ++run.failed;
  std::printf("%s native menu: File, Edit (7 entries, separator third), Help\n", ok ? "PASS" : "FAIL");
  const char* title = gtk_window_get_title(GTK_WINDOW(run.w->window));
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(run.w->window), &width, &height);
  // The size is in GTK's logical pixels, so 1200 by 900 holds on a scaled display too, where the
  // window covers more device pixels.
  ok = title && std::string(title) == config::kProductName && width == 1200 && height == 900 &&
       gtk_window_get_resizable(GTK_WINDOW(run.w->window));
  if (!ok) ++run.failed;
  std::printf("%s window \"%s\" %dx%d, resizable\n", ok ? "PASS" : "FAIL", title ? title : "", width, height);
  GList* icons = gtk_window_get_default_icon_list();
  // Only the first icon of the list is looked at. An empty list is null and fails here before its
  // data is read.
  ok = icons && gdk_pixbuf_get_width(GDK_PIXBUF(icons->data)) == 32 && gdk_pixbuf_get_height(GDK_PIXBUF(icons->data)) == 32 &&
       gdk_pixbuf_get_has_alpha(GDK_PIXBUF(icons->data));
  g_list_free(icons);
  if (!ok) ++run.failed;
  std::printf("%s default window icon 32x32 RGBA\n", ok ? "PASS" : "FAIL");
#ifdef NDEBUG
  const bool extras_expected = false;
#else
  const bool extras_expected = true;
#endif
  // The expected value follows the way this test was built, so the test and the window code must
  // be compiled with the same NDEBUG setting for the comparison to mean anything.
  ok = webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(run.w->view)) == extras_expected;
  if (!ok) ++run.failed;
  std::printf("%s developer extras %s in this build\n", ok ? "PASS" : "FAIL", extras_expected ? "on" : "off");
  std::fflush(stdout);
}

// Declared ahead because on_check_done and run_next call each other: the next script is started
// only from the callback of the one before, so two checks do not run in the page at once.
void run_next(Run& run);

void on_check_done(GObject* src, GAsyncResult* res, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  // The name is looked up with the index before it is raised. The other way round, the result
  // would be printed under the following check's name.
  report(run, run.checks[run.next].name, WEBKIT_WEB_VIEW(src), res);
  ++run.next;
  run_next(run);
}

void on_foreign_done(GObject* src, GAsyncResult* res, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  report(run, "a page of another origin cannot reach the bridge", WEBKIT_WEB_VIEW(src), res);
  finish(run);
}

void on_foreign_loaded(WebKitWebView* view, WebKitLoadEvent ev, gpointer data) {
  // The signal comes several times during one load, and the script needs the finished document.
  // The test of the address below then passes over a load of the app's own page, where the bridge
  // is meant to answer.
  if (ev != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || is_app_uri(uri)) return;
  webkit_web_view_call_async_javascript_function(view, kForeignCheck, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_foreign_done, data);
}

// Declared ahead because the drag and menu steps above its body go there when they are done or
// cannot continue.
void run_foreign(Run& run);

// ---- the right-click menu --------------------------------------------------

// A text field and a bare spot, right-clicked below with real input events.
const char* kPlaceMenuTargets =
    "const put = (el, id, top) => { el.id = id;\n"
    "  el.setAttribute('style', `position:fixed;left:10px;top:${top}px;width:300px;height:40px;z-index:99999;background:#eef`);\n"
    "  el.addEventListener('contextmenu', () => window.__menus.push(id));\n"
    "  document.body.appendChild(el); return el; };\n"
    "window.__menus = [];\n"
    "const field = put(document.createElement('input'), 'menu-field', 400); field.value = 'some words';\n"
    "put(document.createElement('div'), 'menu-bare', 460);\n"
    "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));\n"
    "return {ok: true, detail: ''};";

// Waits for both contextmenu events, then 300 ms more, so that a surplus event would still be
// noted and the window's handling of the last click has time to run. The joined names must match
// in order as well as in number.
const char* kMenuTargetsClicked =
    "for (let t = 0; t < 30000 && window.__menus.length < 2; t += 20) await new Promise(r => setTimeout(r, 20));\n"
    "await new Promise(r => setTimeout(r, 300));\n"
    "for (const id of ['menu-field', 'menu-bare']) document.getElementById(id).remove();\n"
    "return {ok: window.__menus.join() === 'menu-field,menu-bare', detail: window.__menus.join()};";

// As with the links, each y is the middle of a target 40 high: 400 + 20 and 460 + 20. Button 3 is
// the right one.
const Click kMenuClicks[] = {
    {420, 3, GdkModifierType(0)},  // the text field
    {480, 3, GdkModifierType(0)},  // the bare spot
};

// The names are the ones on_menu_targets_checked searches for. An action not listed here is given
// as its number, so an unexpected entry still shows in the failure line.
std::string action_name(WebKitContextMenuAction a) {
  switch (a) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK: return "Back";
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD: return "Forward";
    case WEBKIT_CONTEXT_MENU_ACTION_STOP: return "Stop";
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: return "Reload";
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return "Cut";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return "Copy";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return "Paste";
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE: return "Delete";
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return "Select All";
    default: return std::to_string(int(a));
  }
}

// Runs after the window's own handler, on the menu it let through: notes it and
// shows nothing (a popup would wait for a pointer grab).
gboolean note_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  std::string line;
  // The list belongs to the menu and is not freed here, unlike the lists of toplevels and
  // container children elsewhere in these checks.
  for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    line += (line.empty() ? "" : ",") +
            (webkit_context_menu_item_is_separator(item) ? std::string("-")
                                                         : action_name(webkit_context_menu_item_get_stock_action(item)));
  }
  // A handler that returns TRUE stops this signal, so a menu the window's own handler suppresses
  // does not get this far. That makes the size of run.menus the number of menus a user would have
  // seen.
  run.menus.push_back(line);
  return TRUE;
}

void on_menu_targets_checked(GObject* src, GAsyncResult* res, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  report(run, "both right-clicks reached the page", WEBKIT_WEB_VIEW(src), res);
  // Handlers are matched by function and data together, so the same &run that was given when
  // connecting has to be passed here.
  g_signal_handlers_disconnect_by_func(run.w->view, reinterpret_cast<gpointer>(note_menu), &run);
  // The field's menu holds its editing entries and nothing of going back or reloading; the bare spot shows none.
  const std::string field = run.menus.empty() ? "" : run.menus[0];
  // Two clicks and one noted menu is the right outcome: the text field's. A second one would mean
  // that the bare spot had shown a menu too.
  bool ok = run.menus.size() == 1 && field.find("Copy") != std::string::npos && field.find("Paste") != std::string::npos;
  // The commas put round the line and the name make whole entries match. "Cut,-,Copy" is searched
  // as ",Cut,-,Copy,", so an entry that merely contains one of the words is not taken for it.
  for (const char* gone : {"Back", "Forward", "Stop", "Reload"})
    for (const auto& m : run.menus) ok = ok && ("," + m + ",").find("," + std::string(gone) + ",") == std::string::npos;
  if (!ok) ++run.failed;
  std::string seen;
  for (const auto& m : run.menus) seen += "[" + m + "]";
  std::printf("%s right-click: a text field's menu holds editing entries only, the page's own shows none%s%s\n",
              ok ? "PASS" : "FAIL", ok ? "" : ": ", ok ? "" : seen.c_str());
  std::fflush(stdout);
  run_foreign(run);
}

// Sends one click a tick, leaving the engine time to handle each before the next. With two targets
// and 400 ms, the clicks go out after about 400 and 800 ms, and the third tick asks the page for
// its result and ends the timer.
gboolean menu_click_next(gpointer data) {
  auto& run = *static_cast<Run*>(data);
  if (run.menus_clicked < std::size(kMenuClicks)) {
    send_click(GTK_WIDGET(run.w->view), kMenuClicks[run.menus_clicked++]);
    return G_SOURCE_CONTINUE;
  }
  webkit_web_view_call_async_javascript_function(run.w->view, kMenuTargetsClicked, -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_menu_targets_checked, &run);
  return G_SOURCE_REMOVE;
}

void on_menu_targets_placed(GObject* src, GAsyncResult* res, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, nullptr))
    g_object_unref(v);
  // Connected only now, long after the window set up its own handler. Handlers run in the order
  // they were connected, so this one comes second.
  g_signal_connect(run.w->view, "context-menu", G_CALLBACK(note_menu), &run);
  g_timeout_add(400, menu_click_next, &run);
}

void run_menus(Run& run) {
  webkit_web_view_call_async_javascript_function(run.w->view, kPlaceMenuTargets, -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_menu_targets_placed, &run);
}

// ---- a file dragged from another window onto the view, with real input ----

const char* kWatchDrops =
    "window.__drops = []; window.__domDrops = 0; const prev = window.__orvaneEvent;\n"
    "window.__orvaneEvent = (n, p) => { if (n.startsWith('drag-')) window.__drops.push([n, p]); if (prev) prev(n, p); };\n"
    "for (const t of ['dragenter', 'dragover', 'drop']) document.addEventListener(t, () => window.__domDrops++, true);\n"
    "return {ok: true, detail: ''};";

// Run once the drag's process has ended. It asks for the right path in both the enter and the drop
// event and for no DOM drag event at all. The import dialog is cancelled and waited away, so that
// nothing is filed and the dialog does not cover the timeline used next.
std::string drop_check(const std::string& path) {
  return "for (let t = 0; t < 30000 && !window.__drops.some(d => d[0] === 'drag-drop'); t += 20)\n"
         "  await new Promise(r => setTimeout(r, 20));\n"
         "const names = window.__drops.map(d => d[0]);\n"
         "const drop = window.__drops.find(d => d[0] === 'drag-drop');\n"
         "const enter = window.__drops.find(d => d[0] === 'drag-enter');\n"
         "const path = " + nlohmann::json(path).dump() + ";\n"
         // Dropped beside everything that takes files, it is offered to the document import; cancelled there.
         "const dialog = () => document.querySelector('[role=dialog][aria-label=\"Save this file?\"]');\n"
         "for (let t = 0; t < 8000 && !dialog(); t += 20) await new Promise(r => setTimeout(r, 20));\n"
         "const offered = dialog()?.querySelector('li')?.textContent ?? null;\n"
         "[...(dialog()?.querySelectorAll('button') ?? [])].find(b => b.textContent.trim() === 'Cancel')?.click();\n"
         "for (let t = 0; t < 8000 && dialog(); t += 20) await new Promise(r => setTimeout(r, 20));\n"
         "return {ok: !!drop && JSON.stringify(drop[1].paths) === JSON.stringify([path]) &&\n"
         "  Number.isInteger(drop[1].position.x) && !!enter && JSON.stringify(enter[1].paths) === JSON.stringify([path]) &&\n"
         "  window.__domDrops === 0 && location.href === 'orvane://localhost/index.html' && offered === 'dropped file.txt' && !dialog(),\n"
         "  detail: JSON.stringify({names, drop, offered, dom: window.__domDrops, href: location.href})};";
}

// Declared ahead because the first drop's result leads straight into the second drop, whose
// functions come further down.
void start_entry_drop(Run& run);

void on_drop_checked(GObject* src, GAsyncResult* res, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  report(run, "a dropped file reaches the page as a drop event, not as a browser drop, and is offered for filing", WEBKIT_WEB_VIEW(src), res);
  start_entry_drop(run);
}

void on_drag_done(GPid pid, gint, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  // GLib asks for the pid to be closed in the child watch. The exit status is not used, since the
  // page's own events tell whether the drop arrived.
  g_spawn_close_pid(pid);
  webkit_web_view_call_async_javascript_function(run.w->view, drop_check(run.dropped).c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, on_drop_checked, &run);
}

// The drag of the run's source window; a failure to start it ends the drops.
void drag_for_run(Run& run, const std::string& near, const std::string& to, GChildWatchFunc done) {
  // When the drag starts, the run goes on in the callback named by done. When it does not, that
  // callback cannot be counted on, so the chain is continued here, or the run would stand still
  // until on_timeout.
  if (drag_from_source(near, to, done, &run)) return;
  ++run.failed;
  run_foreign(run);
}

gboolean start_drag(gpointer data) {
  auto& run = *static_cast<Run*>(data);
  int ox = 0, oy = 0;
  // The drag needs places on the screen, so the window's origin is added to points inside it. With
  // an origin of (100, 50) the source is asked for near 600 550 and the drop goes to 620 570.
  gdk_window_get_origin(gtk_widget_get_window(run.w->window), &ox, &oy);
  drag_for_run(run, std::to_string(ox + 500) + " " + std::to_string(oy + 500),
                   std::to_string(ox + 520) + " " + std::to_string(oy + 520), on_drag_done);
  return G_SOURCE_REMOVE;
}

void on_drops_watched(GObject* src, GAsyncResult* res, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, nullptr))
    g_object_unref(v);
  // The name and the content are both looked for later: drop_check expects the dialog to offer
  // "dropped file.txt", and on_entry_drop_checked expects the stored copy to hold "dropped".
  run.dropped = run.dir + "/dropped file.txt";
  g_file_set_contents(run.dropped.c_str(), "dropped", -1, nullptr);
  run.drag_files = {run.dropped};
  file_drag_source(&run.drag_files);
  // The delay returns control to the main loop before the drag begins, so that pending window work
  // can be done first.
  g_timeout_add(300, start_drag, &run);
}

// ---- a file dropped onto a timeline entry of the health record ----------

// The episode of the session the sidebar check opened is the health record's.
std::string entry_drop_prepare() {
  // Adds an entry through the bridge, opens the timeline and returns a point on the entry's card.
  // The place is read only after scrolling and two animation frames, when the layout has settled:
  // a card at left 300, top 200 and 60 high gives (340, 230), in the page's own pixels. The
  // episode and the entry's id stay in window.__entryDrop for kEntryDropCheck.
  return std::string(kPost) +
         "const until = async (cond, ms = 30000) => {\n"
         "  for (let t = 0; t < ms && !cond(); t += 20) await new Promise(r => setTimeout(r, 20)); };\n"
         "const at = {patient: 'José García (1975-04-12)', specialty: 'Occupational Medicine', episode: 'Episode_2024-03-01',\n"
         "  vaultPath: " + nlohmann::json(chosen_vault()).dump() + "};\n"
         "const added = await post('add_tracking_entry', {...at, date: '2024-05-02', kind: 'note', title: 'Dropped on'});\n"
         "if (!added.ok) return {ok: false, detail: JSON.stringify(added)};\n"
         "window.__entryDrop = {at, id: added.value.id};\n"
         "document.querySelector('button[title=\"Health tracking — timeline and questions\"]').click();\n"
         "const card = () => document.querySelector(`[data-tracking-entry=\"${added.value.id}\"]`);\n"
         "await until(() => card());\n"
         "if (!card()) return {ok: false, detail: 'no card: ' + document.querySelector('[role=dialog]')?.textContent};\n"
         "card().scrollIntoView({block: 'center'});\n"
         "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));\n"
         "const box = card().getBoundingClientRect();\n"
         "return {ok: true, detail: JSON.stringify({x: Math.round(box.left + 40), y: Math.round(box.top + box.height / 2),\n"
         "  ratio: window.devicePixelRatio})};";
}

// Compares three views of the same result: the message shown to the user, the entry read back
// through the bridge and the titles on its card. The data is read only after the message has
// appeared, or after 30 seconds without it, so that a failure still reports what was there.
const char* kEntryDropCheck =
    "const post = (cmd, args = {}) => window.webkit.messageHandlers.orvane.postMessage({cmd, args});\n"
    "const {at, id} = window.__entryDrop;\n"
    "const toast = () => [...document.querySelectorAll('.toast')].map(t => t.textContent.trim());\n"
    "for (let t = 0; t < 30000 && !toast().some(x => x.startsWith('Attached')); t += 20)\n"
    "  await new Promise(r => setTimeout(r, 20));\n"
    "const file = await post('get_tracking_data', at);\n"
    "const entry = file.ok ? file.value.entries.find(e => e.id === id) : null;\n"
    "const card = document.querySelector(`[data-tracking-entry=\"${id}\"]`);\n"
    "const shown = card ? [...card.querySelectorAll('[title]')].map(e => e.getAttribute('title')) : [];\n"
    "return {ok: toast().includes('Attached 1 file to \"Dropped on\"') && !!entry && entry.attachments.length === 1 &&\n"
    "  shown.includes(entry.attachments[0]),\n"
    "  detail: JSON.stringify({toasts: toast(), entry, shown, drops: window.__drops.map(d => [d[0], d[1]?.position])})};";

void on_entry_drop_checked(GObject* src, GAsyncResult* res, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  report(run, "a file dropped onto a timeline entry is attached to that entry", WEBKIT_WEB_VIEW(src), res);
  // One copy of the dropped file, under the name the entry lists.
  namespace fs = std::filesystem;
  // Must name the same patient, specialty and episode as the "at" object in entry_drop_prepare,
  // since that is the episode the attachment is filed in.
  const fs::path dir = fs::path(chosen_vault()) / "José García (1975-04-12)" / "Occupational Medicine" /
                       "Episode_2024-03-01" / "Attachments";
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code passed in, a missing folder gives an empty loop and no exception. The test
  // below then fails on the number of files and the run goes on.
  for (const auto& e : fs::directory_iterator(dir, ec)) files.push_back(e.path());
  gchar* text = nullptr;
  // The order of the tests matters: files[0] is read only when there is exactly one file, and text
  // is compared only when reading has filled it. If it was not filled it is still null, which
  // g_free accepts.
  bool stored = files.size() == 1 && g_file_get_contents(files[0].c_str(), &text, nullptr, nullptr) &&
                std::string(text) == "dropped";
  g_free(text);
  if (!stored) ++run.failed;
  std::printf("%s the dropped file is stored in the episode's Attachments folder\n", stored ? "PASS" : "FAIL");
  std::fflush(stdout);
  run_menus(run);
}

void on_entry_drag_done(GPid pid, gint, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  g_spawn_close_pid(pid);
  webkit_web_view_call_async_javascript_function(run.w->view, kEntryDropCheck, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_entry_drop_checked, &run);
}

// xdotool speaks device pixels; GDK and the page speak logical ones.
void drag_onto(Run& run, int css_x, int css_y) {
  GtkWidget* view = GTK_WIDGET(run.w->view);
  // The source is asked for 10 pixels up and to the left of the target, so there is some movement
  // before the drop. run.drag_files still holds the file of the first drop, so the same file is
  // dragged again.
  drag_for_run(run, screen_point(run.w->window, view, css_x - 10, css_y - 10),
                   screen_point(run.w->window, view, css_x, css_y), on_entry_drag_done);
}

void on_entry_ready(GObject* src, GAsyncResult* res, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  GError* err = nullptr;
  // The result is taken apart here and not by report, because the detail is needed as data. It is
  // JSON inside JSON: the outer object holds ok and detail, and detail is itself the text of an
  // object with x, y and ratio.
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
  nlohmann::json j;
  if (v) {
    gchar* text = jsc_value_to_json(v, 0);
    // Parsing is told not to throw, so bad text gives a discarded value. That is not an object,
    // and neither is the null value left when the script failed, so both end in the failure branch
    // below.
    j = nlohmann::json::parse(text ? text : "", nullptr, false);
    g_free(text);
    g_object_unref(v);
  }
  g_clear_error(&err);
  auto point = j.is_object() && j.value("ok", false) ? nlohmann::json::parse(j.value("detail", ""), nullptr, false)
                                                     : nlohmann::json();
  if (!point.is_object() || !point.contains("x")) {
    ++run.failed;
    std::printf("FAIL the health record shows the entry to drop onto: %s\n", j.dump().c_str());
    std::fflush(stdout);
    // Without a point there is nothing to drop onto. The menu step is passed over too, and the run
    // goes straight to its last check.
    run_foreign(run);
    return;
  }
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(run.w->view));
  // An exact comparison is enough, as GTK's scale factor is a whole number: a ratio of 2 equals
  // 2.0, while 1.5 fails. A missing ratio counts as 0 and cannot match. A mismatch is reported,
  // but the drag is still tried.
  bool same = point.value("ratio", 0.0) == double(scale);
  if (!same) ++run.failed;
  std::printf("%s the page's device pixel ratio is the window's scale factor %d\n", same ? "PASS" : "FAIL", scale);
  std::fflush(stdout);
  drag_onto(run, point["x"].get<int>(), point["y"].get<int>());
}

void start_entry_drop(Run& run) {
  webkit_web_view_call_async_javascript_function(run.w->view, entry_drop_prepare().c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, on_entry_ready, &run);
}

void on_links_checked(GObject* src, GAsyncResult* res, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  report(run, "link clicks stay on the app page (see the recorded URLs)", WEBKIT_WEB_VIEW(src), res);
  // The watcher wraps window.__orvaneEvent and passes events on, so the app still handles them. It
  // stays in place for both drops, and kEntryDropCheck prints what it collected.
  webkit_web_view_call_async_javascript_function(run.w->view, kWatchDrops, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_drops_watched, &run);
}

// Works like menu_click_next, with five links and 150 ms: the last click goes out after about 750
// ms, and the sixth tick starts the script that waits for the page to have seen them all.
gboolean click_next(gpointer data) {
  auto& run = *static_cast<Run*>(data);
  if (run.clicks_sent < std::size(kClicks)) {
    send_click(GTK_WIDGET(run.w->view), kClicks[run.clicks_sent++]);
    return G_SOURCE_CONTINUE;
  }
  webkit_web_view_call_async_javascript_function(run.w->view, kLinksClicked, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_links_checked, &run);
  return G_SOURCE_REMOVE;
}

void on_links_placed(GObject* src, GAsyncResult* res, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  // The finish call hands over a reference that must be dropped. A script error is not reported at
  // this point; links that were not placed make the next script fail instead.
  if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, nullptr))
    g_object_unref(v);
  save_screenshot(run);  // shows the links about to be clicked
  g_timeout_add(150, click_next, &run);
}

void run_next(Run& run) {
  // Once the list is used up the run leaves the table of checks and goes on with the steps that
  // need real input, starting with the links.
  if (run.next < run.checks.size()) {
    webkit_web_view_call_async_javascript_function(run.w->view, run.checks[run.next].body.c_str(), -1, nullptr,
                                                   nullptr, nullptr, nullptr, on_check_done, &run);
    return;
  }
  webkit_web_view_call_async_javascript_function(run.w->view, kPlaceLinks, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_links_placed, &run);
}

void run_foreign(Run& run) {
  // Last: the same view showing a document of another origin.
  run.w->allow_foreign_once = true;
  // allow_foreign_once is set before the load because the window otherwise cancels navigation away
  // from the app, as the last entry of page_checks confirms. on_app_loaded is still connected and
  // hears this load as well, but app_page_done makes it return.
  g_signal_connect(run.w->view, "load-changed", G_CALLBACK(on_foreign_loaded), &run);
  // The text is given directly and the address only serves as the document's base, which gives it
  // that origin. No server has to listen there.
  webkit_web_view_load_html(run.w->view, "<!doctype html><title>elsewhere</title><p>another origin</p>",
                            "http://127.0.0.1:9/elsewhere.html");
}

void on_app_loaded(WebKitWebView* view, WebKitLoadEvent ev, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  // Lets the first finished load of an app page through and nothing else. The flag is set before
  // the checks begin, so a load event that comes while they run cannot start them again.
  if (ev != WEBKIT_LOAD_FINISHED || run.app_page_done) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !is_app_uri(uri)) return;
  run.app_page_done = true;
  check_menu(run);
  run_next(run);
}

gboolean on_timeout(gpointer data) {
  auto& run = *static_cast<Run*>(data);
  std::printf("FAIL window test timed out after check %zu\n", run.next);
  // Raising the count first makes finish take its failing exit, even when everything reported so
  // far had passed. The number printed above is the index of the check under way, counted from 0;
  // 11, the length of the list, means one of the later steps.
  ++run.failed;
  finish(run);
  return G_SOURCE_REMOVE;
}


}  // namespace

// The page posts to this command and expects its event back.
void add_selftest_commands(bridge::CommandTable& table) {
  // The handler's first parameter is taken from the "value" field of the page's arguments, the
  // second is supplied by the table.
  table.async(
      "selftest_echo",
      [](nlohmann::json value, AppHandle app) -> Result<nlohmann::json> {
        // The same value goes out twice, as an event and as the reply, so the check can compare
        // both ways with what it sent. It does not rely on their order: after the reply it still
        // waits for the event.
        app.emit("selftest-event", value);
        return value;
      },
      bridge::Arg<nlohmann::json>{"value"}, bridge::app_handle);
}

void start_selftest(Window& w, const std::string& artifacts_dir) {
  // Static because the signal handler and the timers keep its address after this function has
  // returned. It is set up by the first call only, so there is one run in a process.
  static Run run{&w, artifacts_dir, page_checks()};
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_app_loaded), &run);
  // The dialog is answered from a timer of its own, because the script that opened it is still
  // waiting for the rows and the chain of checks stands still meanwhile.
  g_timeout_add(200, answer_folder_dialog, nullptr);
  // A limit of 200 seconds for the whole chain. It also catches a step whose callback does not
  // come, since each step is started by the one before.
  g_timeout_add_seconds(200, on_timeout, &run);
}


}  // namespace orvane::shell

// The application as `orvane` opens it, with the checks added.
int main(int argc, char** argv) {
  // The commands and the ready hook are put into setup before it is moved into window_main, which
  // needs them when it builds the window. The folder name is copied into the hook, so the hook
  // does not depend on a local variable here.
  return orvane::run(argc, argv, [](int c, char** v, orvane::shell::WindowSetup setup) {
    const char* dir = std::getenv("ORVANE_WINDOW_TEST");
    std::string artifacts = dir ? dir : ".";
    setup.add_commands = orvane::shell::add_selftest_commands;
    setup.on_window_ready = [artifacts](orvane::shell::Window& w) { orvane::shell::start_selftest(w, artifacts); };
    return orvane::shell::window_main(c, v, std::move(setup));
  });
}
