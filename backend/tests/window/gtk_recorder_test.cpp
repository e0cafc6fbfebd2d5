// The microphone in the real window: a take recorded from the sound server's
// default source, transcribed by a stand-in of the speech service and filed
// into an episode. Run under Xvfb by run_recorder_window_test.sh, which feeds
// a tone into that source.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lib.hpp"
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

struct Run : Checks {
  Window* w = nullptr;
  FakePeer peer;
  bool started = false;
};

// The page's part, as the recorder does it: a microphone stream, the first
// container the recorder supports, a take of five seconds in one-second
// pieces, then the back end's temporary file, transcription and filing.
std::string take_script(const std::string& endpoint) {
  nlohmann::json at = {{"patientFolder", kPatient}, {"episodeName", kEpisode}, {"specialty", kSpecialty},
                       {"vaultPath", vault()}};
  return "const post = (cmd, args = {}) => window.webkit.messageHandlers.orvane.postMessage({cmd, args});\n"
         "const at = " + at.dump() + ";\n"
         "const stream = await navigator.mediaDevices.getUserMedia({audio: {sampleRate: 48000}});\n"
         "const formats = [['audio/webm;codecs=opus', 'webm'], ['audio/webm', 'webm'], ['audio/ogg;codecs=opus', 'ogg'],\n"
         "  ['audio/mp4', 'm4a']];\n"
         "const [type, extension] = formats.find(([t]) => MediaRecorder.isTypeSupported(t)) ?? ['', 'webm'];\n"
         "const rec = new MediaRecorder(stream, type ? {mimeType: type} : undefined);\n"
         "const pieces = [];\n"
         "rec.ondataavailable = e => { if (e.data.size > 0) pieces.push(e.data); };\n"
         "const stopped = new Promise(r => rec.onstop = r);\n"
         "rec.start(1000);\n"
         "await new Promise(r => setTimeout(r, 5000));\n"
         "rec.stop(); await stopped;\n"
         "stream.getTracks().forEach(t => t.stop());\n"
         "const blob = new Blob(pieces, {type: type || 'audio/webm'});\n"
         "const audioBase64 = await new Promise((ok, no) => { const f = new FileReader();\n"
         "  f.onload = () => ok(String(f.result).split(',')[1] ?? ''); f.onerror = () => no(f.error); f.readAsDataURL(blob); });\n"
         "const saved = await post('save_temp_audio', {audioBase64, extension});\n"
         "if (!saved.ok) return {ok: false, detail: JSON.stringify({type, size: blob.size, saved})};\n"
         "const heard = await post('transcribe_audio', {provider: 'orvane-cloud', model: 'transcribing_diarization',\n"
         "  apiKey: 'test-key', filePath: saved.value, maxFileSizeMb: 15, endpoint: " + nlohmann::json(endpoint).dump() + "});\n"
         "if (!heard.ok) return {ok: false, detail: JSON.stringify({type, size: blob.size, heard})};\n"
         "const filed = await post('save_recording_to_vault', {...at, sourcePath: saved.value, transcript: heard.value.text});\n"
         "return {ok: filed.ok && blob.size > 0 && extension === 'm4a',\n"
         "  detail: JSON.stringify({type, extension, size: blob.size, pieces: pieces.length, heard, filed})};";
}

const char* kForeignMicrophone =
    "let res = 'granted';\n"
    "try { (await navigator.mediaDevices.getUserMedia({audio: true})).getTracks().forEach(t => t.stop()); }\n"
    "catch (e) { res = e.name; }\n"
    "return {ok: res === 'NotAllowedError', detail: location.href + ' ' + res};";

// The loudest sample of the file, in dB, as ffmpeg measures it.
std::optional<double> max_volume(const fs::path& file) {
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
  auto at = log.find("max_volume: ");
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(log.c_str() + at + 12, nullptr);
}

void check_files(Run& run) {
  const fs::path episode = fs::path(vault()) / kPatient / kSpecialty / kEpisode;
  std::vector<fs::path> audio, transcripts;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(episode / "Recordings", ec))
    (e.path().extension() == ".txt" ? transcripts : audio).push_back(e.path());
  run.say(fs::is_directory(episode / "Reports") && audio.size() == 1 && transcripts.size() == 1 &&
               audio[0].stem() == transcripts[0].stem() && audio[0].extension() == ".m4a",
      "the take and its transcript lie in the episode's Recordings folder beside its Reports",
      std::to_string(audio.size()) + " audio, " + std::to_string(transcripts.size()) + " transcripts");
  if (audio.size() == 1) {
    auto loudest = max_volume(audio[0]);
    run.say(loudest && *loudest > -40.0, "the filed take holds the tone played into the microphone",
        loudest ? std::to_string(*loudest) + " dB" : "ffmpeg could not read it");
  }
  if (transcripts.size() == 1)
    run.say(read_text(transcripts[0]) == kSpoken, "the transcript file holds the service's text",
        read_text(transcripts[0]));
  auto requests = run.peer.requests();
  bool sent = requests.size() == 1 && requests[0].method == "POST" && requests[0].target == "/v1/audio/transcriptions" &&
              requests[0].header("Authorization") == "Bearer test-key" &&
              requests[0].body.find("transcribing_diarization") != std::string::npos;
  run.say(sent, "one transcription request reached the speech service", std::to_string(requests.size()) + " requests");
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

void on_take_done(GObject* src, GAsyncResult* res, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  auto [ok, detail] = page_result(WEBKIT_WEB_VIEW(src), res);
  run.say(ok, "a five-second take from the microphone is saved, transcribed and filed", detail);
  check_files(run);
  run.w->allow_foreign_once = true;
  g_signal_connect(run.w->view, "load-changed", G_CALLBACK(on_foreign_loaded), &run);
  webkit_web_view_load_html(run.w->view, "<!doctype html><title>elsewhere</title><p>another origin</p>",
                            "http://127.0.0.1:9/elsewhere.html");
}

void on_app_loaded(WebKitWebView* view, WebKitLoadEvent ev, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  if (ev != WEBKIT_LOAD_FINISHED || run.started) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !is_app_uri(uri)) return;
  run.started = true;
  webkit_web_view_call_async_javascript_function(view, take_script(run.peer.base()).c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, on_take_done, &run);
}

void start(Window& w) {
  static Run run;
  run.w = &w;
  nlohmann::json reply = {{"text", kSpoken},
                          {"segments", {{{"start", 0.0}, {"end", 4.5}, {"text", kSpoken}, {"speaker", "speaker_0"}}}}};
  run.peer.reply_with(CannedReply{.body = reply.dump()});
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_app_loaded), &run);
  g_timeout_add_seconds(90, [](gpointer data) -> gboolean {
    auto& r = *static_cast<Run*>(data);
    r.say(false, "the recorder test finished in time");
    r.finish("recorder-test");
  }, &run);
}

}  // namespace

}  // namespace orvane::shell

int main(int argc, char** argv) {
  return orvane::run(argc, argv, [](int c, char** v, orvane::shell::WindowSetup setup) {
    setup.on_window_ready = [](orvane::shell::Window& w) { orvane::shell::start(w); };
    return orvane::shell::window_main(c, v, std::move(setup));
  });
}
