// The recorder in the real window, driven through its buttons: a take
// recorded from the sound server's default source, transcribed by a stand-in
// of the speech service and filed into the episode opened from the sidebar,
// then a meeting of microphone and system audio, and an hour's take handed
// over with the processes' memory watched. Run under Xvfb by
// run_recorder_window_test.sh, which feeds a tone into both.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cloud.hpp"
#include "lib.hpp"
#include "modules/vault/grants.hpp"
#include "net/fake_peer.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/navigation.hpp"
#include "window/page_result.hpp"

namespace orvane::shell {

namespace {

namespace fs = std::filesystem;
using test_support::CannedReply;
using test_support::FakePeer;

constexpr const char* kPatient = "Jansen, Piet (1970-02-03)";
constexpr const char* kSpecialty = "Occupational Medicine";
constexpr const char* kEpisode = "Episode_2025-01-10";
constexpr const char* kSpoken = "The knee hurts when climbing stairs.";

std::string vault() {
  const char* v = std::getenv("ORVANE_RECORDER_TEST_VAULT");
  return v ? v : "";
}

constexpr const char* kMine = "Good morning, doctor.";
constexpr const char* kTheirs = "Please describe the pain.";

struct Run : Checks {
  Window* w = nullptr;
  FakePeer peer;
};

// The first load stores the vault, the speech service's address and its key
// (which the app moves into the keyring), then reloads.
std::string setup_script(const std::string& endpoint) {
  nlohmann::json llm = {{"activeProfileId", "local-window"},
                        {"credentials", {{"orvane-cloud", {{"apiKey", "test-key"}, {"endpoint", endpoint}}}}},
                        {"profiles",
                         {{{"id", "local-window"}, {"name", "Local model"}, {"provider", "ollama"},
                           {"model", "llama-window"}, {"maxTokens", 4096}, {"temperature", 0.2}}}}};
  return store_and_reload({{"ov_vault_path", vault()},
                           {"ov_show_vault", "true"},
                           {"ov_llm_settings", llm.dump()},
                           {"ov_transcription_provider", "orvane-cloud"}});
}

// The page's common steps: the Session field's text and the held take's
// temporary file, as the recorder shows them.
const char* kRecorderSteps =
    "const field = () => [...document.querySelectorAll('.cm-content[aria-label=\"Transcription\"] .cm-line')]\n"
    "  .map(l => l.querySelector('.cm-placeholder') ? '' : l.textContent).join('\\n').trim();\n"
    "const heldFile = () => /Temp file: (.*)$/.exec(document.querySelector('.recorder-held')?.title ?? '')?.[1] ?? null;\n"
    // The timer's seconds; a loaded page may skip one, so waits ask for at least so many.
    "const timerSeconds = () => { const m = /(\\d+):(\\d\\d)/.exec(document.querySelector('[role=\"timer\"]')?.textContent ?? '');\n"
    "  return m ? Number(m[1]) * 60 + Number(m[2]) : -1; };\n"
    "const recordFor = async (name, seconds) => {\n"
    "  (await wait(() => button(name), name)).click();\n"
    "  await wait(() => timerSeconds() >= seconds, seconds + ' s of recording', 60000);\n"
    "  (await wait(() => button('Stop & Transcribe'), 'Stop & Transcribe')).click();\n"
    "};\n";

// What the doctor does: open the episode from the sidebar into the form,
// record five seconds, stop and transcribe, file the take, then dictate.
std::string take_script() {
  return user_script(
      "const row = (kind) => document.querySelector('[role=\"treeitem\"].vi-' + kind);\n"
      "  (await wait(() => row('person'), 'person row')).click();\n"
      "  (await wait(() => row('specialty'), 'specialty row')).click();\n"
      "  (await wait(() => row('episode')?.querySelector('[aria-label=\"Fill form with episode data\"]'), 'episode row')).click();\n"
      "  await wait(() => document.querySelector('.cm-content[aria-label=\"Session header\"]')?.textContent.includes('first: Piet'), 'filled header');\n"
      "  await recordFor('Record', 5);\n"
      "  await wait(() => field() !== '', 'transcript');\n"
      "  const transcript = field();\n"
      "  (await wait(() => button('Save Recording'), 'Save Recording')).click();\n"
      "  await wait(() => !document.querySelector('.recorder-held') && button('Record'), 'the take filed');\n"
      "  (await wait(() => button('Dictate'), 'Dictate')).click();\n"
      "  await wait(() => timerSeconds() >= 2, 'dictation', 60000);\n"
      "  (await wait(() => button('Stop Dictation'), 'Stop Dictation')).click();\n"
      "  await wait(() => field() !== transcript && button('Dictate'), 'the dictated text');\n"
      "  const dictated = field().slice(transcript.length).trim();\n"
      "  return {ok: true, detail: JSON.stringify({transcript, dictated, settings: localStorage.getItem('ov_llm_settings')})};\n",
      kRecorderSteps);
}

// Then a meeting: microphone and the computer's audio, transcribed as two
// speakers, and the take discarded through its dialog.
std::string meeting_script() {
  return user_script(
      "  const before = field();\n"
      "  await recordFor('Record Online Meeting', 5);\n"
      "  await wait(() => field() !== before && heldFile() && button('Transcribe'), 'meeting transcript');\n"
      "  const transcript = field().slice(before.length).trim();\n"
      "  const take = heldFile();\n"
      "  document.querySelector('[aria-label=\"Discard held recording\"]').click();\n"
      "  (await wait(() => button('Discard'), 'the discard dialog')).click();\n"
      "  await wait(() => !document.querySelector('.recorder-held'), 'the take discarded');\n"
      "  return {ok: true, detail: JSON.stringify({transcript, take})};\n",
      kRecorderSteps);
}

nlohmann::json transcript_reply(const char* text, const char* speaker) {
  return {{"text", text},
          {"segments", {{{"start", 0.0}, {"end", 4.5}, {"text", text}, {"speaker", speaker ? nlohmann::json(speaker) : nullptr}}}}};
}

// What reached the speech service, one line per request: model and file name.
std::vector<std::string> transcription_requests(const Run& run) {
  std::vector<std::string> out;
  for (const auto& r : run.peer.requests()) {
    if (r.target != "/v1/audio/transcriptions") continue;
    auto model = r.body.find("transcribing_diarization") != std::string::npos ? "transcribing_diarization"
                 : r.body.find("transcribing") != std::string::npos             ? "transcribing"
                                                                                : "?";
    auto split = r.body.find("_micsplit") != std::string::npos   ? " mic"
                 : r.body.find("_syssplit") != std::string::npos ? " sys"
                                                                 : "";
    out.push_back(std::string(model) + split + (r.header("Authorization") == "Bearer test-key" ? "" : " unkeyed"));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : ", ") + l;
  return out;
}

// An hour's take as the recorder holds it: 16 kHz 16-bit mono PCM folded
// into blobs of about a megabyte, behind a WAV header; kept on the page.
constexpr std::uint64_t kHourSamples = 60ull * 60 * 16000;
constexpr std::uint64_t kHourBytes = 44 + 2 * kHourSamples;

std::string hour_take_script() {
  return user_script(
      "  const samples = " + std::to_string(kHourSamples) + ", run = new Int16Array(1 << 19);\n"
      "  for (let i = 0; i < run.length; i++) run[i] = Math.round(Math.sin(i / 7) * 8000);\n"
      "  const head = new DataView(new ArrayBuffer(44)), tag = (at, t) => [...t].forEach((c, i) => head.setUint8(at + i, c.charCodeAt(0)));\n"
      "  tag(0, 'RIFF'); head.setUint32(4, 36 + samples * 2, true); tag(8, 'WAVE'); tag(12, 'fmt '); head.setUint32(16, 16, true);\n"
      "  head.setUint16(20, 1, true); head.setUint16(22, 1, true); head.setUint32(24, 16000, true); head.setUint32(28, 32000, true);\n"
      "  head.setUint16(32, 2, true); head.setUint16(34, 16, true); tag(36, 'data'); head.setUint32(40, samples * 2, true);\n"
      "  const blobs = [];\n"
      "  for (let n = 0; n < samples; n += run.length) blobs.push(new Blob([run.subarray(0, Math.min(run.length, samples - n))]));\n"
      "  window.hourTake = new Blob([head.buffer, ...blobs], {type: 'audio/wav'});\n"
      "  return {ok: window.hourTake.size === " + std::to_string(kHourBytes) + ", detail: String(window.hourTake.size)};\n");
}

// The take handed over the window's route, as the page's bridge sends it: a
// piece of 4 MiB at a time, each read from the blob when the one before is stored.
std::string hour_upload_script() {
  return user_script(
      "  const take = window.hourTake, post = async (q, body) => {\n"
      "    const res = await fetch('/upload?' + new URLSearchParams(q), {method: 'POST', body});\n"
      "    const v = await res.json(); if (!res.ok) throw new Error(JSON.stringify(v)); return v; };\n"
      "  const { id } = await post({take: 'wav', size: String(take.size)});\n"
      "  let stored = null;\n"
      "  for (let at = 0; at < take.size; at += 4 << 20) stored = await post({id}, await take.slice(at, at + (4 << 20)).arrayBuffer());\n"
      "  delete window.hourTake;\n"
      "  return {ok: typeof stored === 'string', detail: String(stored)};\n");
}

// The window's processes: this one and the web engine's below it.
std::vector<int> window_processes() {
  std::map<int, int> parent;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const std::string stat = read_text(e.path() / "stat");
    const auto close = stat.rfind(')');
    int ppid = 0;
    if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) == 1)
      parent[std::stoi(name)] = ppid;
  }
  const int self = static_cast<int>(::getpid());
  std::vector<int> out{self};
  for (const auto& [pid, _] : parent) {
    for (int up = parent[pid], hops = 0; up > 1 && hops < 16; up = parent.count(up) ? parent[up] : 0, ++hops)
      if (up == self) {
        out.push_back(pid);
        break;
      }
  }
  return out;
}

// A figure of /proc/PID/status in KiB: "VmRSS", "VmHWM".
long status_kib(int pid, const char* key) {
  const std::string text = read_text("/proc/" + std::to_string(pid) + "/status");
  const auto at = text.find(std::string(key) + ":");
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + std::strlen(key) + 1);
}

std::string process_name(int pid) {
  std::string comm = read_text("/proc/" + std::to_string(pid) + "/comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

const char* kForeignMicrophone =
    "let res = 'granted';\n"
    "try { (await navigator.mediaDevices.getUserMedia({audio: true})).getTracks().forEach(t => t.stop()); }\n"
    "catch (e) { res = e.name; }\n"
    "return {ok: res === 'NotAllowedError', detail: location.href + ' ' + res};";

// What ffmpeg hears in the file: its length in seconds and loudest sample in dB.
struct Heard {
  double seconds = 0;
  double max_db = -1000;
};

std::optional<Heard> listen(const fs::path& file) {
  std::string path = file.string();
  const gchar* argv[] = {"ffmpeg", "-hide_banner", "-nostats", "-i", path.c_str(), "-af", "volumedetect",
                         "-f", "null", "-", nullptr};
  gchar* err_text = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    &err_text, &status, nullptr))
    return std::nullopt;
  std::string log = err_text ? err_text : "";
  g_free(err_text);
  auto loud = log.find("max_volume: ");
  auto length = log.find("Duration: ");
  if (loud == std::string::npos || length == std::string::npos) return std::nullopt;
  int h = 0, m = 0;
  double sec = 0;
  if (std::sscanf(log.c_str() + length + 10, "%d:%d:%lf", &h, &m, &sec) != 3) return std::nullopt;
  return Heard{h * 3600 + m * 60 + sec, std::strtod(log.c_str() + loud + 12, nullptr)};
}

// The files under a folder, for a failure's detail.
std::string listing(const fs::path& dir) {
  std::string out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    out += (out.empty() ? "" : " ") + fs::relative(e.path(), dir, ec).string();
  return out;
}

void check_files(Run& run) {
  const fs::path episode = fs::path(vault()) / kPatient / kSpecialty / kEpisode;
  std::vector<fs::path> audio, transcripts;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(episode / "Recordings", ec))
    (e.path().extension() == ".txt" ? transcripts : audio).push_back(e.path());
  run.say(fs::is_regular_file(episode / "Reports" / "202501101000 Intake.md") && audio.size() == 1 &&
               transcripts.size() == 1 && audio[0].stem() == transcripts[0].stem() && audio[0].extension() == ".wav",
      "the take and its transcript lie in the episode's Recordings folder beside its Reports",
      std::to_string(audio.size()) + " audio, " + std::to_string(transcripts.size()) + " transcripts in " +
          listing(fs::path(vault()) / kPatient));
  if (audio.size() == 1) {
    auto heard = listen(audio[0]);
    run.say(heard && heard->max_db > -40.0, "the filed take holds the tone played into the microphone",
        heard ? std::to_string(heard->max_db) + " dB" : "ffmpeg could not read it");
    // The timer showed five seconds: the take holds them, from its first moment.
    run.say(heard && heard->seconds > 4.5, "the filed take lasts as long as the recording ran",
        heard ? std::to_string(heard->seconds) + " s" : "ffmpeg could not read it");
  }
  if (transcripts.size() == 1)
    run.say(read_text(transcripts[0]) == std::string("[speaker_0] ") + kSpoken,
        "the transcript file holds the service's text with its speaker", read_text(transcripts[0]));
}

void on_foreign_done(GObject* src, GAsyncResult* res, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  auto [ok, detail] = page_result(WEBKIT_WEB_VIEW(src), res);
  run.say(ok, "a page of another origin is refused the microphone", detail);
  run.finish("recorder-test");
}

void on_foreign_loaded(WebKitWebView* view, WebKitLoadEvent ev, gpointer data) {
  if (ev != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || is_app_uri(uri)) return;
  webkit_web_view_call_async_javascript_function(view, kForeignMicrophone, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_foreign_done, data);
}

nlohmann::json detail_of(const std::string& detail) { return nlohmann::json::parse(detail, nullptr, false); }

void go_elsewhere(Run& run) {
  run.w->allow_foreign_once = true;
  g_signal_connect(run.w->view, "load-changed", G_CALLBACK(on_foreign_loaded), &run);
  webkit_web_view_load_html(run.w->view, "<!doctype html><title>elsewhere</title><p>another origin</p>",
                            "http://127.0.0.1:9/elsewhere.html");
}

// Resident memory of each window process before the hour's take goes over,
// whose peaks are then reset to it.
std::map<int, long> resident_before;

void on_hour_stored(GObject* src, GAsyncResult* res, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  auto [ok, detail] = page_result(WEBKIT_WEB_VIEW(src), res);
  run.say(ok, "an hour's take goes over the window's upload route", detail);
  std::error_code ec;
  const fs::path stored = ok ? fs::path(detail) : fs::path();
  const auto size = ok ? fs::file_size(stored, ec) : 0;
  run.say(ok && !ec && size == kHourBytes, "the stored take has every byte", std::to_string(size));
  if (ok) fs::remove(stored, ec);
  // The take is held once, on the page; on its way to the disk the processes
  // that carry it add a few pieces, far less than a copy. The page's own process is
  // only reported: the pieces it has read stay in its heap until the engine
  // collects them, which it does when it chooses.
  long carried = 0;
  std::string figures;
  for (const auto& [pid, before] : resident_before) {
    const long peak = status_kib(pid, "VmHWM");
    if (peak < 0) continue;
    const long grew = std::max(0L, peak - before);
    const std::string name = process_name(pid);
    if (!name.starts_with("WebKitWebProces")) carried += grew;
    figures += (figures.empty() ? "" : ", ") + name + " +" + std::to_string(grew / 1024) + " MiB";
  }
  std::printf("hour take of %llu MiB: peaks over the resident memory before: %s\n",
              static_cast<unsigned long long>(kHourBytes >> 20), figures.c_str());
  run.say(carried < 48 * 1024,
          "storing an hour's take raises the peak memory of the processes that carry it by less than 48 MiB in all",
          figures);
  go_elsewhere(run);
}

void on_hour_built(GObject* src, GAsyncResult* res, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  auto [ok, detail] = page_result(WEBKIT_WEB_VIEW(src), res);
  run.say(ok, "the page holds an hour's take", detail);
  if (!ok) return go_elsewhere(run);
  for (int pid : window_processes()) {
    const std::string path = "/proc/" + std::to_string(pid) + "/clear_refs";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
      std::fputs("5", f);
      std::fclose(f);
      resident_before[pid] = status_kib(pid, "VmHWM");
    }
  }
  webkit_web_view_call_async_javascript_function(run.w->view, hour_upload_script().c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, on_hour_stored, &run);
}

void on_meeting_done(GObject* src, GAsyncResult* res, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  auto [ok, detail] = page_result(WEBKIT_WEB_VIEW(src), res);
  run.say(ok, "a five-second meeting is recorded, transcribed and discarded in the window", detail);
  auto got = detail_of(detail);
  if (ok && got.is_object()) {
    std::string text = got.value("transcript", "");
    // Both halves start together: the microphone's speaker comes first, whichever reply each half got.
    bool two = text.rfind("[person 1] ", 0) == 0 && text.find("\n[person 2] ") != std::string::npos &&
               text.find(kMine) != std::string::npos && text.find(kTheirs) != std::string::npos;
    run.say(two, "the meeting's two tracks come back as person 1 and person 2", text);
    std::string take = got.value("take", "");
    run.say(!take.empty() && !fs::exists(take), "the discarded meeting take's temporary file is gone", take);
  }
  auto sent = transcription_requests(run);
  run.say(joined(sent) == "transcribing, transcribing mic, transcribing sys, transcribing_diarization",
      "the dictation and the meeting's halves went to the single-speaker engine, the take to the diarising one, each with the key",
      joined(sent));
  webkit_web_view_call_async_javascript_function(run.w->view, hour_take_script().c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_hour_built, &run);
}

void on_take_done(GObject* src, GAsyncResult* res, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  auto [ok, detail] = page_result(WEBKIT_WEB_VIEW(src), res);
  run.say(ok, "a five-second take is recorded, transcribed and filed from the Session section, then a dictation", detail);
  auto got = detail_of(detail);
  if (ok && got.is_object()) {
    run.say(got.value("transcript", "") == std::string("[speaker_0] ") + kSpoken,
        "the transcript lands in the Session field", got.value("transcript", ""));
    run.say(got.value("dictated", "") == std::string("[speaker_0] ") + kSpoken, "a dictation is added to the Session field",
        got.value("dictated", ""));
    std::string stored = got["settings"].is_string() ? got["settings"].get<std::string>() : "";
    run.say(stored.find("test-key") == std::string::npos, "the key is in the keyring, not in web storage", stored);
  }
  check_files(run);
  run.peer.queue_replies({CannedReply{.body = transcript_reply(kMine, nullptr).dump()},
                          CannedReply{.body = transcript_reply(kTheirs, nullptr).dump()}});
  webkit_web_view_call_async_javascript_function(run.w->view, meeting_script().c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_meeting_done, &run);
}

void start(Window& w) {
  static Run run;
  run.w = &w;
  // A stand-in of the cloud's own service may be spoken to over plain HTTP on this machine.
  ::setenv(cloud::kBaseEnv, run.peer.base().c_str(), 1);
  // The key and the recordings go only to the proxy a registration named.
  if (auto stored = cloud::storage::set(cloud::storage::kProxyBaseUrl, run.peer.base()); !stored)
    std::fprintf(stderr, "recorder-test: proxy address not stored: %s\n", stored.error().display().c_str());
  run.peer.reply_with(CannedReply{.body = transcript_reply(kSpoken, "speaker_0").dump()});
  static ReturningUser user{.checks = &run, .name = "recorder-test", .title = "the recorder test",
                            .settings = setup_script(run.peer.base()), .begin = [](WebKitWebView* view) {
                              webkit_web_view_call_async_javascript_function(view, take_script().c_str(), -1, nullptr,
                                                                             nullptr, nullptr, nullptr, on_take_done,
                                                                             &run);
                            }};
  start_as_returning_user(w.view, user, 240);
}

}  // namespace

}  // namespace orvane::shell

int main(int argc, char** argv) {
  return orvane::run(argc, argv, [](int c, char** v, orvane::shell::WindowSetup setup) {
    // A returning user chose the test's vault in the folder dialog of an earlier run.
    if (auto kept = orvane::modules::vault::remember_chosen_folder(setup.app, orvane::shell::vault()); !kept)
      std::fprintf(stderr, "could not keep the chosen vault: %s\n", kept.error().display().c_str());
    setup.on_window_ready = [](orvane::shell::Window& w) { orvane::shell::start(w); };
    return orvane::shell::window_main(c, v, std::move(setup));
  });
}
