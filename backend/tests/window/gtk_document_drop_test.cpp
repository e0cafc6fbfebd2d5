// Documents dragged onto the real window from another one and filed into the
// episode opened from the sidebar: a PDF and a photo with their text read by a
// stand-in of the cloud's model service, then a letter stored without. Run
// under Xvfb by run_document_drop_window_test.sh, once on a vault that
// protects names and once on one that does not (ORVANE_DROP_TEST_PRIVACY).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cloud.hpp"
#include "lib.hpp"
#include "net/fake_peer.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/navigation.hpp"
#include "window/drag_source.hpp"
#include "window/page_result.hpp"

namespace orvane::shell {

namespace {

namespace fs = std::filesystem;
using test_support::CannedReply;
using test_support::FakePeer;

// The three folder names below the vault, outermost first. The import dialog's select values are
// compared with the same strings, and check_vault joins them into the path it reads.
constexpr const char* kPatient = "Jansen, Piet (1970-02-03)";
constexpr const char* kSpecialty = "Occupational Medicine";
constexpr const char* kEpisode = "Episode_2025-01-10";
constexpr const char* kRead = "## Lab results\n\nHb 8.9 mmol/l.";

// An unset variable comes back as an empty string, because a std::string must not be built from
// the null pointer getenv returns.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
std::string vault() { return env("ORVANE_DROP_TEST_VAULT"); }
std::string sources() { return env("ORVANE_DROP_TEST_SOURCES"); }
// Only the exact word "open" turns protection off; an unset variable counts as a vault that
// protects names.
bool protects_names() { return env("ORVANE_DROP_TEST_PRIVACY") != "open"; }

// State shared by the whole chain, passed as `data` to each callback. Control goes from start() to
// on_episode_open, then drag, on_first_dragged and on_first_done, then drag again,
// on_second_dragged and on_second_done, which checks the vault and finishes. Each step starts the
// next only once its own asynchronous work has ended, so the fields are never written by two steps
// at once.
struct Run : Checks {
  Window* w = nullptr;
  FakePeer peer;
  std::vector<std::string> dragged;  // what the source window offers
  // CSS pixels, as the page measured them; screen_point turns them into device pixels for each
  // drag.
  int x = 0, y = 0;                  // where the files are let go, in the page
};

// The first load stores the vault and a cloud profile whose service is the
// stand-in (the key goes into the keyring), then reloads.
std::string setup_script(const std::string& endpoint) {
  // activeProfileId has to equal the id of the one profile, and the credentials are keyed by that
  // profile's provider. The extra pair of braces under "profiles" makes an array holding one
  // object rather than a bare object.
  nlohmann::json llm = {{"activeProfileId", "cloud-window"},
                        {"credentials", {{"orvane-cloud", {{"apiKey", "test-key"}, {"endpoint", endpoint}}}}},
                        {"profiles",
                         {{{"id", "cloud-window"}, {"name", "Cloud"}, {"provider", "orvane-cloud"},
                           {"model", "claude-window"}, {"maxTokens", 4096}, {"temperature", 0.2}}}}};
  // The settings go in as JSON text inside a string, hence dump().
  return store_and_reload({{"ov_vault_path", vault()}, {"ov_show_vault", "true"}, {"ov_llm_settings", llm.dump()}});
}

// Page-side helpers shared by both drop scripts. A dialog is matched by its whole aria-label, so
// 'Save 2 files?' and 'Save this file?' can't be confused. tick clicks the box only when its state
// differs, so the page sees an ordinary click and a box already right is not flipped back.
const char* kDialogSteps =
    "const dialog = (name) => [...document.querySelectorAll('[role=\"dialog\"]')].find(d => d.getAttribute('aria-label') === name);\n"
    "const toasts = () => [...document.querySelectorAll('.toast')].map(t => t.textContent.trim());\n"
    "const chosen = (d) => [...d.querySelectorAll('select')].map(s => s.value);\n"
    "const tick = (d, on) => { const box = d.querySelector('input[type=checkbox]'); if (box.checked !== on) box.click(); return box; };\n";

// What the doctor does first: open the episode from the sidebar into the form.
std::string open_episode_script() {
  // Each tree row is awaited before its click, since it may appear only after its parent opens.
  // The header text shows that the form is filled, which matters because the dialog's starting
  // choices are later compared with this episode. The returned drop point is the middle of <main>,
  // 60 pixels below its top: left 200, width 800 and top 40 give x 600, y 100.
  return user_script(
      "  const row = (kind) => document.querySelector('[role=\"treeitem\"].vi-' + kind);\n"
      "  (await wait(() => row('person'), 'person row')).click();\n"
      "  (await wait(() => row('specialty'), 'specialty row')).click();\n"
      "  (await wait(() => row('episode')?.querySelector('[aria-label=\"Fill form with episode data\"]'), 'episode row')).click();\n"
      "  await wait(() => document.querySelector('.cm-content[aria-label=\"Session header\"]')?.textContent.includes('first: Piet'), 'filled header');\n"
      "  const box = document.querySelector('main').getBoundingClientRect();\n"
      "  return {ok: true, detail: JSON.stringify({x: Math.round(box.left + box.width / 2), y: Math.round(box.top + 60)})};\n");
}

// The two drops' dialogs: files, where they go, the read-text choice, Save.
std::string first_drop_script(bool protect) {
  // The names, the choices and the box's first state are read before tick changes anything.
  // `protect` decides whether a "!" goes in front of the alert query: with it false, the script
  // waits for there to be no alert. The outcome needs both a "Saved" toast and a closed dialog,
  // with a longer limit because the files are read by the service first.
  return user_script(std::string(
      "  const d = await wait(() => dialog('Save 2 files?'), 'the import dialog');\n"
      "  const names = [...d.querySelectorAll('li')].map(li => li.textContent);\n"
      "  const where = chosen(d);\n"
      "  const startedTicked = d.querySelector('input[type=checkbox]').checked;\n"
      "  tick(d, true);\n"
      "  await wait(() => ") + (protect ? "" : "!") + "d.querySelector('[role=\"alert\"]'), 'the warning as the vault has it');\n"
      "  const warning = d.querySelector('[role=\"alert\"]')?.textContent ?? '';\n"
      "  (await wait(() => button('Save'), 'Save')).click();\n"
      "  await wait(() => toasts().some(t => t.startsWith('Saved')) && !dialog('Save 2 files?'), 'the outcome', 60000);\n"
      "  return {ok: true, detail: JSON.stringify({names, where, startedTicked, warning, toasts: toasts()})};\n",
      kDialogSteps);
}

std::string second_drop_script() {
  // The toast has to start with 'Saved 1 file', so one left over from the first drop, 'Saved 2
  // files', can't pass for this outcome.
  return user_script(
      "  const d = await wait(() => dialog('Save this file?'), 'the import dialog');\n"
      "  const before = toasts().length;\n"
      "  tick(d, false);\n"
      "  (await wait(() => button('Save'), 'Save')).click();\n"
      "  await wait(() => !dialog('Save this file?') && toasts().some(t => t.startsWith('Saved 1 file')), 'the outcome', 60000);\n"
      "  return {ok: true, detail: JSON.stringify({toasts: toasts()})};\n",
      kDialogSteps);
}

// The size is passed along because these files are binary and may hold zero bytes. Both GLib
// buffers belong to this function and are freed once the text is copied.
std::string base64_of(const fs::path& file) {
  gchar* bytes = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(file.c_str(), &bytes, &size, nullptr)) return "unreadable";
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes), size);
  std::string out = text;
  g_free(text);
  g_free(bytes);
  return out;
}

void check_vault(Run& run) {
  const fs::path episode = fs::path(vault()) / kPatient / kSpecialty / kEpisode;
  std::vector<std::string> attached, reports;
  // With an error code, a folder that can't be opened gives an empty listing instead of an
  // exception, and the counts below then fail the check.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(episode / "Attachments", ec)) attached.push_back(e.path().filename());
  for (const auto& e : fs::directory_iterator(episode / "Reports", ec)) reports.push_back(read_text(e.path()));
  // Directory order is unspecified, while the comparison below pairs names by index with the
  // alphabetical originals.
  std::sort(attached.begin(), attached.end());
  std::string names;
  for (const auto& a : attached) names += a + " ";
  const std::vector<std::string> originals = {"blood_test--results.pdf", "letter.pdf", "photo.png"};
  // The count is tested first, so the loop never indexes past the end of `attached`. ends_with
  // allows a stored name to have something in front of the original one.
  bool all = attached.size() == 3;
  for (std::size_t i = 0; all && i < 3; ++i)
    all = attached[i].ends_with(originals[i]) && read_text(episode / "Attachments" / attached[i]) ==
                                                     read_text(fs::path(sources()) / originals[i]);
  run.say(all, "the three dropped files are stored, unchanged, in the episode's Attachments folder", names);
  int imported = 0;
  bool titled = false, attached_named = false;
  for (const auto& r : reports) {
    // Reports of other types in the folder are skipped; they show up only in the total of the
    // message.
    if (r.find("\ntype: Imported document\n") == std::string::npos) continue;
    ++imported;
    titled = titled || r.find("\ntitle: blood test results\n") != std::string::npos;
    attached_named = attached_named || (r.find("\nattachment: ") != std::string::npos && r.find(kRead) != std::string::npos);
  }
  run.say(imported == 2 && titled && attached_named,
      "the PDF and the photo read have an \"Imported document\" report each, with the text and the attachment named",
      std::to_string(imported) + " imported reports of " + std::to_string(reports.size()));
  std::vector<test_support::RecordedRequest> requests;
  for (auto& r : run.peer.requests())
    if (r.target == "/chat/completions") requests.push_back(std::move(r));
  bool sent_pdf = false, sent_png = false, sent_letter = false;
  const std::string pdf = base64_of(fs::path(sources()) / "blood_test--results.pdf");
  const std::string png = base64_of(fs::path(sources()) / "photo.png");
  const std::string letter = base64_of(fs::path(sources()) / "letter.pdf");
  for (const auto& r : requests) {
    // The whole encoded file must stand unbroken in the request body, next to its media type, so a
    // shortened or converted file would not match.
    sent_pdf = sent_pdf || (r.body.find(pdf) != std::string::npos && r.body.find("application/pdf") != std::string::npos);
    sent_png = sent_png || (r.body.find(png) != std::string::npos && r.body.find("image/png") != std::string::npos);
    sent_letter = sent_letter || r.body.find(letter) != std::string::npos;
  }
  // The exact count makes a repeated call fail the check even when both files were found.
  run.say(requests.size() == 2 && sent_pdf && sent_png && !sent_letter,
      "the service got the PDF and the photo, each once, and never the letter stored without reading",
      std::to_string(requests.size()) + " requests");
}

// The list is replaced before the pointer moves, because the source window reads it through a
// pointer to run.dragged during the drag. The pointer first stops 10 CSS pixels up and left of the
// target, then moves onto it.
void drag(Run& run, std::vector<std::string> files, GChildWatchFunc done) {
  run.dragged = std::move(files);
  GtkWidget* view = GTK_WIDGET(run.w->view);
  if (!drag_from_source(screen_point(run.w->window, view, run.x - 10, run.y - 10),
                        screen_point(run.w->window, view, run.x, run.y), done, &run)) {
    // drag_from_source has already printed the failure, so it is only counted here. The run ends
    // at once, as `done` will not be called without a child process.
    ++run.failed;
    run.finish("drop-test");
  }
}

void on_second_done(GObject* src, GAsyncResult* res, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  auto [ok, detail] = page_result(WEBKIT_WEB_VIEW(src), res);
  run.say(ok, "a letter dropped without reading its text is stored as it is", detail);
  check_vault(run);
  run.finish("drop-test");
}

// Runs when xdotool has exited, after the button was let go. The exit status is not looked at; a
// drop that did not arrive shows as the script waiting in vain for its dialog.
void on_second_dragged(GPid pid, gint, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  g_spawn_close_pid(pid);
  webkit_web_view_call_async_javascript_function(run.w->view, second_drop_script().c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, on_second_done, &run);
}

void on_first_done(GObject* src, GAsyncResult* res, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  auto [ok, detail] = page_result(WEBKIT_WEB_VIEW(src), res);
  run.say(ok, "a PDF and a photo dropped together are filed with their text read", detail);
  // Parsing without exceptions gives a discarded value for text that isn't JSON, such as an error
  // message, and the is_object test then skips the detailed checks.
  auto got = nlohmann::json::parse(detail, nullptr, false);
  if (ok && got.is_object()) {
    run.say(got["names"] == nlohmann::json::array({"blood_test--results.pdf", "photo.png"}),
        "the dialog lists the dropped files", got["names"].dump());
    run.say(got["where"] == nlohmann::json::array({kPatient, kSpecialty, kEpisode}),
        "the person, domain and episode start from the episode open in the form", got["where"].dump());
    // The expected state is the opposite of the protection: a vault that protects names must
    // report false, an open one true.
    run.say(got.value("startedTicked", true) == !protects_names(),
        protects_names() ? "in a vault that protects names, reading the text starts unticked"
                         : "in an open vault, reading the text starts ticked",
        got.dump());
    std::string warning = got.value("warning", "");
    // The equality tests both ways: a protecting vault must show the phrase, and an open one must
    // not, where an empty warning passes.
    run.say(protects_names() == (warning.find("these files would leave your computer") != std::string::npos),
        protects_names() ? "ticking it warns that the whole files leave the computer" : "an open vault warns of nothing",
        warning);
    // Searching the dumped array finds the sentence in whichever toast holds it.
    run.say(got["toasts"].dump().find("Saved 2 files, read text from 2") != std::string::npos, "the outcome is told",
        got["toasts"].dump());
  }
  // The second drop follows even when checks above failed, so the vault is still examined at the
  // end.
  drag(run, {sources() + "/letter.pdf"}, on_second_dragged);
}

void on_first_dragged(GPid pid, gint, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  g_spawn_close_pid(pid);
  webkit_web_view_call_async_javascript_function(run.w->view, first_drop_script(protects_names()).c_str(), -1,
                                                 nullptr, nullptr, nullptr, nullptr, on_first_done, &run);
}

void on_episode_open(GObject* src, GAsyncResult* res, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  auto [ok, detail] = page_result(WEBKIT_WEB_VIEW(src), res);
  run.say(ok, "the episode is opened into the form from the sidebar", detail);
  auto point = nlohmann::json::parse(detail, nullptr, false);
  if (!ok || !point.is_object()) run.finish("drop-test");
  // Kept in `run` because both drops land on the same point.
  run.x = point.value("x", 0);
  run.y = point.value("y", 0);
  // The pointer presses on the source window once it is on screen.
  g_signal_connect(file_drag_source(&run.dragged), "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
    auto& r = *static_cast<Run*>(d);
    drag(r, {sources() + "/blood_test--results.pdf", sources() + "/photo.png"}, on_first_dragged);
    // FALSE lets the event go on to its other handlers.
    return FALSE;
  }), &run);
}

void start(Window& w) {
  // Static, because the callbacks hold its address long after start() has returned.
  static Run run;
  run.w = &w;
  // A stand-in of the cloud's own service may be spoken to over plain HTTP on this machine.
  ::setenv(cloud::kBaseEnv, run.peer.base().c_str(), 1);
  // The key goes only to the proxy a registration named.
  if (auto stored = cloud::storage::set(cloud::storage::kProxyBaseUrl, run.peer.base()); !stored)
    std::fprintf(stderr, "drop-test: proxy address not stored: %s\n", stored.error().display().c_str());
  // A chat completion in the shape choices[0].message.content; the nested braces make "choices" an
  // array of one object.
  nlohmann::json reply = {{"choices", {{{"message", {{"role", "assistant"}, {"content", kRead}}}}}}};
  run.peer.reply_with(CannedReply{.body = reply.dump()});
  // Static for the same reason as `run`. The `begin` lambda can use `run` without capturing it,
  // since `run` has static storage.
  static ReturningUser user{.checks = &run, .name = "drop-test", .title = "the document drop test",
                            .settings = setup_script(run.peer.base()), .begin = [](WebKitWebView* view) {
                              webkit_web_view_call_async_javascript_function(view, open_episode_script().c_str(), -1,
                                                                             nullptr, nullptr, nullptr, nullptr,
                                                                             on_episode_open, &run);
                            }};
  start_as_returning_user(w.view, user, 110);
}

}  // namespace

}  // namespace orvane::shell

int main(int argc, char** argv) {
  // The test goes through the program's own start-up and window code, and differs only in the hook
  // that calls start() once the window is ready.
  return orvane::run(argc, argv, [](int c, char** v, orvane::shell::WindowSetup setup) {
    setup.on_window_ready = [](orvane::shell::Window& w) { orvane::shell::start(w); };
    return orvane::shell::window_main(c, v, std::move(setup));
  });
}
