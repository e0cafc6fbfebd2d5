// Background generation through the real dispatcher against a stand-in of
// the model service whose replies a test holds at a gate: start, finish,
// failure, stop, retry, session documents, and the sweep of orphans.
#include <gtest/gtest.h>

#include <mutex>

#include "commands/background_report.hpp"
#include "commands/llm.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/llm/llm_fixture.hpp"
#include "vault_fixture.hpp"

namespace orvane::testing {
namespace {

namespace br = commands::background_report;
namespace fm = modules::frontmatter;
using test_support::CannedReply;
using test_support::HostedPeer;

CannedReply groq_says(std::string text) {
  return {.body = json{{"choices", {{{"message", {{"role", "assistant"}, {"content", std::move(text)}}}}}}}.dump()};
}

class BackgroundTest : public VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    br::register_commands(table);
    sink = app.events().subscribe([this](const std::string& name, const json& payload) {
      std::lock_guard g(mu);
      events.emplace_back(name, payload);
    });
    hosted.peer.reply_with(groq_says("Report"));
  }
  void TearDown() override {
    hosted.peer.release();
    br::wait_for_tasks();
    app.events().unsubscribe(sink);
  }

  std::vector<json> take_events() {
    std::lock_guard g(mu);
    std::vector<json> out;
    for (auto& [name, payload] : events) {
      EXPECT_EQ(name, "report-generation-updated");
      out.push_back(payload);
    }
    events.clear();
    return out;
  }

  static json start_args(json patch = json::object()) {
    json a = {{"title", "Consult"},      {"reportType", "letter"},    {"patientName", "Jan"},
              {"episodeName", "E1"},     {"specialty", "Cardio"},    {"displayFilename", "Letter"},
              {"reportDate", "20250301"}, {"provider", "groq"},       {"model", "m1"},
              {"apiKey", "gsk_secret_key_12345"}, {"maxTokens", 100}, {"temperature", 0.2},
              {"systemPrompt", "SYS"},   {"userPrompt", "USER"},     {"originalPatientName", "Jan Jansen"},
              {"originalCompanyName", "Acme"}, {"modelProfileName", "Fast  one"}};
    a.update(patch);
    return a;
  }
  json start(json patch = json::object()) { return ok("start_background_report_generation", start_args(patch)); }

  fs::path reports_dir(const std::string& specialty = "Cardio") const { return root / "Jan" / specialty / "E1" / "Reports"; }
  fs::path report(const json& started) const {
    return reports_dir(started["specialty"]) / started["filename"].get<std::string>();
  }
  static fm::Document<nlohmann::ordered_json> doc(const fs::path& p) {
    auto d = fm::read_frontmatter<nlohmann::ordered_json>(p);
    EXPECT_TRUE(d.has_value()) << p;
    return d ? std::move(*d) : fm::Document<nlohmann::ordered_json>{};
  }
  static std::string status(const fs::path& p) { return doc(p).record.value("status", ""); }
  json names(const json& started) const {
    return {{"patient", "Jan"}, {"episode", "E1"}, {"specialty", started["specialty"]}, {"filename", started["filename"]}};
  }
  json cancel(const json& started) { return ok("cancel_background_report_generation", names(started)); }
  bridge::Reply retry(const json& started, json creds = {{"groq", "gsk_again_key_12345"}}) {
    json a = names(started);
    a["credentials"] = creds;
    return call("retry_background_report_generation", a);
  }
  std::size_t files_in(const fs::path& dir) const {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".md";
    return n;
  }

  HostedPeer hosted;
  std::mutex mu;
  std::vector<std::pair<std::string, json>> events;
  int sink = 0;
};

TEST(BackgroundText, InlineThinkingGathersBlocksUnderOneHeading) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<thinking>plan</thinking>\n\nReport text", "# Thinking\n\nplan\n\nReport text"},
      {"<THINK> a </THINK>X<think>b</think>Y", "# Thinking\n\na\n\nb\n\nXY"},
      {"<think>a</think> x <thinking>b</thinking> y", "# Thinking\n\nb\n\n<think>a</think> x  y"},
      {"<think>   </think>Body", "Body"},
      {"Intro <thinking>unfinished", "Intro <thinking>unfinished"},
      {"<thinking>x</thinking>", "# Thinking\n\nx"},
      {"  plain  ", "plain"},
      {"<Thinking>\u00c9t\u00e9</thinking>caf\u00e9", "# Thinking\n\n\u00c9t\u00e9\n\ncaf\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(br::inline_thinking(c.in), c.out) << c.in;
}

TEST(BackgroundText, DeAnonymizeRestoresTheTwoCodes) {
  struct Case {
    std::optional<std::string> patient, company;
    const char* out;
  } cases[] = {
      {"Jan", "Acme", "Jan works at Acme. Jan agreed. [P002]"},
      {"Jan", std::nullopt, "Jan works at [C001]. Jan agreed. [P002]"},
      {"Jan", "", "Jan works at [C001]. Jan agreed. [P002]"},
      {"[P001][P001]", std::nullopt, "[P001][P001] works at [C001]. [P001][P001] agreed. [P002]"},
      {std::nullopt, "Acme", "[P001] works at Acme. [P001] agreed. [P002]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(br::de_anonymize("[P001] works at [C001]. [P001] agreed. [P002]", c.patient, c.company), c.out);
}

// Every shape in which a model writes a session code comes back as the name.
TEST(BackgroundText, DeAnonymizeRestoresEveryShapeOfACode) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"[P001] bij [C001].", "Jan de Vries bij Acme B.V.."},
      {"[p001] bij [c001].", "Jan de Vries bij Acme B.V.."},
      {"[**P001**] zei het.", "**Jan de Vries** zei het."},
      {"[*P001*] zei het.", "*Jan de Vries* zei het."},
      {"[__P001__] zei het.", "__Jan de Vries__ zei het."},
      {"[**P001] zei het.", "Jan de Vries zei het."},
      {"**[P001]** zei het.", "**Jan de Vries** zei het."},
      {"\\[P001\\] zei het.", "Jan de Vries zei het."},
      {"\\[P001] zei het.", "Jan de Vries zei het."},
      {"\\\\[P001\\\\] in JSON", "Jan de Vries in JSON"},
      {"[P 001] en [c 001]", "Jan de Vries en Acme B.V."},
      {"[P-001]", "Jan de Vries"},
      {"[ P001 ]", "Jan de Vries"},
      {"[ ** p001 ** ]", "**Jan de Vries**"},
      {"P001 werkt bij C001.", "Jan de Vries werkt bij Acme B.V.."},
      {"(p001)", "(Jan de Vries)"},
      {"P001's rapport", "Jan de Vries's rapport"},
      // Not a code of the table: left as written.
      {"[P002] en P002 en [Q001]", "[P002] en P002 en [Q001]"},
      {"XP001 P0012 P001x 2P001", "XP001 P0012 P001x 2P001"},
      {"\u00e9P001 P001\u00e9", "\u00e9P001 P001\u00e9"},
      {"[P001", "[Jan de Vries"},
      {"[P0001]", "[P0001]"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(br::de_anonymize(c.in, std::string("Jan de Vries"), std::string("Acme B.V.")), c.out) << c.in;
  // A name that holds a code is put in once, not restored again.
  EXPECT_EQ(br::de_anonymize("[P001] P001", std::string("P001"), std::nullopt), "P001 P001");
  EXPECT_EQ(br::de_anonymize("[c001] C001", std::string("Jan"), std::nullopt), "[c001] C001");
}

TEST(BackgroundJobFile, WrittenWithoutKeysAndReadStrictly) {
  test_support::TempDir dir;
  const fs::path report = dir / "x.y.md";
  EXPECT_EQ(br::job_sidecar_path(report), dir / ".x.y.job.json");
  EXPECT_EQ(br::job_sidecar_path("notes"), fs::path(".") / ".notes.job.json");
  br::StoredJob job{.patient = "P", .specialty = "S", .episode = "E", .filename = "x.y.md",
                    .payload = {"Anthropic", "m", "sk-ant-secret", 10, 0.5, "s", "u"}};
  ASSERT_TRUE(br::write_job_sidecar(report, job));
  EXPECT_EQ(test_support::read_file(br::job_sidecar_path(report)),
            "{\n  \"patient\": \"P\",\n  \"specialty\": \"S\",\n  \"episode\": \"E\",\n  \"filename\": \"x.y.md\",\n"
            "  \"vault_path\": null,\n  \"payload\": {\n    \"provider\": \"Anthropic\",\n    \"model\": \"m\",\n"
            "    \"api_key\": \"\",\n    \"max_tokens\": 10,\n    \"temperature\": 0.5,\n    \"system_prompt\": \"s\",\n"
            "    \"user_prompt\": \"u\",\n    \"thinking\": null,\n    \"effort\": null,\n"
            "    \"extended_context\": null,\n    \"endpoint\": null,\n    \"prompt_id\": null,\n"
            "    \"prompt_variables\": null,\n    \"prompt_model\": null\n  },\n  \"original_patient_name\": null,\n"
            "  \"original_company_name\": null,\n  \"report_date\": null,\n  \"appointment_datetime\": null,\n"
            "  \"session_documents\": [],\n  \"model_profile\": null\n}");
  job.payload.provider = "OLLAMA";
  job.payload.api_key = "http://127.0.0.1:11434";
  job.session_documents = {{"letter", "L", "T", "Use [[CONSULTATION]]"}};
  ASSERT_TRUE(br::write_job_sidecar(report, job));
  EXPECT_EQ(br::read_job_sidecar(report), job);

  const json stored = json::parse(test_support::read_file(br::job_sidecar_path(report)));
  struct Case {
    const char* name;
    std::function<void(json&)> edit;
    bool readable;
  } cases[] = {
      {"extra key", [](json& j) { j["other"] = 1; }, true},
      {"no session documents", [](json& j) { j.erase("session_documents"); }, true},
      {"session documents null", [](json& j) { j["session_documents"] = nullptr; }, false},
      {"no filename", [](json& j) { j.erase("filename"); }, false},
      {"session document without title", [](json& j) { j["session_documents"][0].erase("title"); }, false},
      {"payload without key", [](json& j) { j["payload"].erase("api_key"); }, false},
  };
  for (const auto& c : cases) {
    json j = stored;
    c.edit(j);
    test_support::write_file(br::job_sidecar_path(report), j.dump());
    auto r = br::read_job_sidecar(report);
    EXPECT_EQ(r.has_value(), c.readable) << c.name;
    if (!r) EXPECT_EQ(r.error().kind(), ErrorKind::ParseError) << c.name;
  }
  br::remove_job_sidecar(report);
  br::remove_job_sidecar(report);
  auto gone = br::read_job_sidecar(report);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), ErrorKind::FileReadError);
  EXPECT_TRUE(gone.error().text().starts_with("Cannot read job sidecar "));
}

TEST(BackgroundRetry, CredentialsAreLookedUpAsStoredThenLowerCased) {
  using Creds = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    std::string provider, stored_key;
    std::optional<Creds> creds;
    std::optional<std::string> key;  // none: refused
    bool held;
  } cases[] = {
      {"exact entry", "Anthropic", "", Creds{{"Anthropic", "k1"}, {"anthropic", "k2"}}, "k1", false},
      {"lower-case entry", "Anthropic", "", Creds{{"anthropic", "k2"}}, "k2", false},
      {"blank exact entry blocks the lower-case one", "Anthropic", "", Creds{{"Anthropic", " "}, {"anthropic", "k2"}},
       std::nullopt, false},
      {"no credentials", "groq", "", std::nullopt, std::nullopt, false},
      {"ollama needs none", "Ollama", "http://h", std::nullopt, "http://h", false},
      {"ollama entry replaces the address", "ollama", "http://h", Creds{{"ollama", "http://o"}}, "http://o", false},
      {"a file that still held a key", "groq", "gsk_old", Creds{}, "gsk_old", true},
  };
  for (const auto& c : cases) {
    br::StoredJob job{.payload = {c.provider, "m", c.stored_key, 1, 0, "s", "u"}};
    auto r = br::restore_retry_credential(job, c.creds);
    if (!c.key) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().display(), "Configuration error: Cannot retry: no API key for " + c.provider +
                                         ". Add it in Settings → API Keys and try again.")
          << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, c.held) << c.name;
    EXPECT_EQ(job.payload.api_key, *c.key) << c.name;
  }
}

TEST_F(BackgroundTest, AJobRunsFromPlaceholderToFinishedReport) {
  hosted.peer.reply_with(groq_says("<thinking>plan</thinking>\n\n[P001] works at [C001]."));
  hosted.peer.hold();
  auto started = start({{"specialty", nullptr}, {"appointmentDatetime", "  "}});
  EXPECT_EQ(started["specialty"], "Occupational Medicine");
  const fs::path path = report(started);
  auto placeholder = doc(path);
  EXPECT_EQ(placeholder.record["status"], "generating");
  EXPECT_TRUE(placeholder.record["id"].get<std::string>().starts_with("report_"));
  EXPECT_FALSE(placeholder.record.contains("appointment_datetime"));
  const std::string job_text = slurp(br::job_sidecar_path(path));
  EXPECT_EQ(job_text.find("gsk_secret"), std::string::npos);
  auto job = json::parse(job_text);
  EXPECT_EQ(job["model_profile"], "Fast one (groq/m1)");
  EXPECT_TRUE(job["appointment_datetime"].is_null());
  EXPECT_EQ(job["session_documents"], json::array());
  ASSERT_TRUE(hosted.peer.wait_for_requests(1));
  EXPECT_EQ(hosted.peer.requests()[0].header("Authorization"), "Bearer gsk_secret_key_12345");
  EXPECT_EQ(take_events(), std::vector<json>{names(started)});

  hosted.peer.release();
  br::wait_for_tasks();
  auto done = doc(path);
  EXPECT_EQ(done.record["status"], "ready_for_review");
  EXPECT_EQ(done.body, "# Thinking\n\nplan\n\nJan Jansen works at Acme.");
  EXPECT_EQ(done.record["module"], "core");
  EXPECT_TRUE(done.record["prompt_hash"].get<std::string>().starts_with("sha256:"));
  EXPECT_EQ(done.record["model_profile"], "Fast one (groq/m1)");
  EXPECT_FALSE(fs::exists(br::job_sidecar_path(path)));
  EXPECT_EQ(take_events(), std::vector<json>{names(started)});
}

TEST_F(BackgroundTest, JobsOfEachHostedAndLocalProviderFinish) {
  test_support::FakePeer local;
  local.reply_with({.body = R"({"message":{"role":"assistant","content":"local [P001]"}})"});
  hosted.peer.reply_with({.body = R"({"content":[{"type":"text","text":"hosted [P001]"}]})"});
  struct Case {
    const char* provider;
    std::string key;
    const char* body;
    std::string stored_key;
  } cases[] = {
      {"Anthropic", "sk-ant-secret-123456", "hosted Jan Jansen", ""},
      {"OLLAMA", local.base(), "local Jan Jansen", local.base()},
  };
  for (const auto& c : cases) {
    hosted.peer.hold();
    local.hold();
    auto started = start({{"provider", c.provider}, {"apiKey", c.key}, {"displayFilename", c.provider}});
    const fs::path path = report(started);
    EXPECT_EQ(json::parse(slurp(br::job_sidecar_path(path)))["payload"]["api_key"], c.stored_key) << c.provider;
    hosted.peer.release();
    local.release();
    br::wait_for_tasks();
    EXPECT_EQ(status(path), "ready_for_review") << c.provider;
    EXPECT_EQ(doc(path).body, c.body) << c.provider;
  }
}

TEST_F(BackgroundTest, AFailedJobKeepsItsFileAndARetryFinishesIt) {
  hosted.peer.reply_with({.status = 500, .content_type = "text/plain", .body = "overloaded"});
  auto started = start();
  br::wait_for_tasks();
  const fs::path path = report(started);
  EXPECT_EQ(status(path), "failed");
  EXPECT_EQ(doc(path).record["error"], "Groq API error (500): overloaded");
  EXPECT_TRUE(fs::exists(br::job_sidecar_path(path)));
  EXPECT_EQ(take_events().size(), 2u);

  EXPECT_TRUE(is_error(retry(started, nullptr), "ConfigError",
                       "Cannot retry: no API key for groq. Add it in Settings → API Keys and try again."));
  EXPECT_EQ(status(path), "failed");
  hosted.peer.reply_with(groq_says("Second try"));
  EXPECT_TRUE(retry(started).ok);
  br::wait_for_tasks();
  EXPECT_EQ(status(path), "ready_for_review");
  EXPECT_FALSE(doc(path).record.contains("error"));
  EXPECT_EQ(hosted.peer.requests().back().header("Authorization"), "Bearer gsk_again_key_12345");
  EXPECT_EQ(take_events().size(), 2u);
  EXPECT_TRUE(is_error(retry(started), "FileNotFound", "Cannot retry: original generation payload is no longer on disk"));
}

TEST_F(BackgroundTest, AStopFailsTheReportAtOnceAndTheAnswerIsDropped) {
  hosted.peer.hold();
  auto started = start();
  const fs::path path = report(started);
  ASSERT_TRUE(hosted.peer.wait_for_requests(1));
  take_events();
  cancel(started);
  EXPECT_EQ(status(path), "failed");
  EXPECT_EQ(doc(path).record["error"], "Cancelled by user");
  EXPECT_EQ(take_events().size(), 1u);
  EXPECT_TRUE(fs::exists(br::job_sidecar_path(path)));
  hosted.peer.release();
  br::wait_for_tasks();
  EXPECT_EQ(status(path), "failed");
  EXPECT_EQ(doc(path).body, "");
  EXPECT_FALSE(fs::exists(br::job_sidecar_path(path)));
  EXPECT_EQ(take_events().size(), 1u);
  EXPECT_TRUE(is_error(retry(started), "FileNotFound", "Cannot retry: original generation payload is no longer on disk"));
}

TEST_F(BackgroundTest, AStopAfterTheTaskFinishedChangesNothingAndMarksNothing) {
  auto started = start();
  br::wait_for_tasks();
  const fs::path path = report(started);
  const std::string finished = slurp(path);
  cancel(started);
  EXPECT_EQ(slurp(path), finished);
  // No mark was left behind: a later job of the same report is not dropped.
  spit(br::job_sidecar_path(path), br::stored_job_text({.patient = "Jan", .specialty = "Cardio", .episode = "E1",
                                                        .filename = started["filename"],
                                                        .payload = {"groq", "m1", "", 1, 0, "S", "U"}}));
  hosted.peer.reply_with(groq_says("Again"));
  ASSERT_TRUE(retry(started).ok);
  br::wait_for_tasks();
  EXPECT_EQ(doc(path).body, "Again");
  EXPECT_EQ(status(path), "ready_for_review");
}

TEST_F(BackgroundTest, ARetryRacingAStoppedTaskGivesOneReportAndOneSetOfSessionDocuments) {
  hosted.peer.reply_with(groq_says("[P001] report"));
  hosted.peer.hold();
  auto started = start({{"sessionDocuments", {{{"reportType", "letter"}, {"displayFilename", "Doc A"},
                                               {"title", "A"}, {"userPrompt", "Write.\n\n[[CONSULTATION]]"}}}}});
  const fs::path path = report(started);
  ASSERT_TRUE(hosted.peer.wait_for_requests(1));
  cancel(started);
  ASSERT_TRUE(retry(started).ok);
  EXPECT_EQ(status(path), "generating");
  hosted.peer.release();
  br::wait_for_tasks();
  EXPECT_EQ(status(path), "ready_for_review");
  EXPECT_EQ(doc(path).body, "Jan Jansen report");
  EXPECT_EQ(files_in(reports_dir()), 2u);
  EXPECT_FALSE(fs::exists(br::job_sidecar_path(path)));
  auto reqs = hosted.peer.requests();
  ASSERT_EQ(reqs.size(), 3u);
  // The session document's prompt carries the report with its codes.
  EXPECT_EQ(json::parse(reqs[2].body)["messages"][1]["content"], "Write.\n\n[P001] report");
  for (const auto& e : fs::directory_iterator(reports_dir()))
    if (e.path().extension() == ".md") EXPECT_EQ(status(e.path()), "ready_for_review") << e.path();
}

TEST_F(BackgroundTest, SessionDocumentsFollowAFinishedConsultation) {
  hosted.peer.reply_with(groq_says("<think>t</think>Body [P001]"));
  json docs = json::array();
  for (const char* name : {"Doc A", "  "})
    docs.push_back({{"reportType", "note"}, {"displayFilename", name}, {"title", "T"}, {"userPrompt", "[[CONSULTATION]]!"}});
  auto started = start({{"sessionDocuments", docs}, {"promptId", "hosted-1"}});
  br::wait_for_tasks();
  EXPECT_EQ(files_in(reports_dir()), 3u);
  EXPECT_EQ(take_events().size(), 1u + 2u + 1u + 2u);
  auto reqs = hosted.peer.requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (int i : {1, 2})
    EXPECT_EQ(json::parse(reqs[i].body)["messages"][1]["content"], "# Thinking\n\nt\n\nBody [P001]!");
  bool saw_dated = false;
  for (const auto& e : fs::directory_iterator(reports_dir())) {
    if (e.path().extension() != ".md" || e.path().filename() == started["filename"].get<std::string>()) continue;
    auto d = doc(e.path());
    EXPECT_EQ(d.record["status"], "ready_for_review");
    EXPECT_EQ(d.body, "# Thinking\n\nt\n\nBody Jan Jansen");
    EXPECT_TRUE(d.record["prompt_hash"].get<std::string>().starts_with("sha256:"));
    saw_dated |= e.path().filename().string().ends_with("_note.md");
  }
  EXPECT_TRUE(saw_dated);
}

TEST_F(BackgroundTest, AFailedJobFileWriteFailsThePlaceholderAndSaysSo) {
  auto& ops = fm::detail::file_ops();
  const auto saved = ops;
  ops.rename = [](int dir, const char* from, const char* to) {
    if (std::string_view(to).ends_with(".job.json")) {
      errno = EACCES;
      return -1;
    }
    return fm::detail::real_file_ops().rename(dir, from, to);
  };
  auto r = call("start_background_report_generation", start_args());
  ops = saved;
  ASSERT_FALSE(r.ok);
  auto evs = take_events();
  ASSERT_EQ(evs.size(), 1u);
  const fs::path path = reports_dir() / evs[0]["filename"].get<std::string>();
  EXPECT_EQ(status(path), "failed");
  EXPECT_EQ(doc(path).record["error"], "Failed to rename file: Permission denied (os error 13)");
  EXPECT_TRUE(hosted.peer.requests().empty());
}

TEST_F(BackgroundTest, TheSweepLeavesLiveJobsAloneAcrossVaultSwitches) {
  test_support::TempDir other;
  spit(other / "P" / "S" / "E" / "Reports" / "a.md", "---\nstatus: generating\n---\n\n");
  hosted.peer.hold();
  auto started = start();
  const fs::path path = report(started);
  ASSERT_TRUE(hosted.peer.wait_for_requests(1));
  EXPECT_EQ(ok("cleanup_orphan_generations", {{"vaultPath", other.path().string()}})["recovered"], 1);
  EXPECT_EQ(ok("cleanup_orphan_generations")["recovered"], 0);
  EXPECT_EQ(status(path), "generating");
  hosted.peer.release();
  br::wait_for_tasks();
  EXPECT_EQ(status(path), "ready_for_review");
  // The same placeholder with no task behind it is an orphan.
  spit(path, "---\nstatus: generating\n---\n\n");
  EXPECT_EQ(ok("cleanup_orphan_generations"), json({{"recovered", 1}, {"redactedKeys", 0}, {"failedRedactions", 0}}));
  EXPECT_EQ(doc(path).record["error"], "Interrupted — app was closed during generation");
}

TEST_F(BackgroundTest, TheSweepBlanksStoredKeys) {
  const std::string keyed = R"({"z":1,"payload":{"provider":"groq","api_key":"gsk_live","x":[1]}})";
  const std::string ollama = R"({"payload":{"provider":"Ollama","api_key":"http://h"}})";
  const std::string blank = R"({"payload":{"provider":"groq","api_key":""}})";
  const fs::path deep6 = root / "a" / "b" / "c" / "d" / "e" / "f";
  spit(root / "P" / "S" / "E" / "Reports" / ".r.job.json", keyed);
  spit(root / "P" / "S" / "E" / "Reports" / ".o.job.json", ollama);
  spit(root / "P" / "S" / "E" / "Reports" / ".b.job.json", blank);
  spit(root / "P" / "S" / "E" / "Reports" / "plain.job.json", keyed);
  spit(root / ".job.json", keyed);
  spit(deep6 / ".six.job.json", keyed);
  spit(deep6 / "g" / ".seven.job.json", keyed);
  spit(root / "P" / ".bad.job.json", "{nope");
  spit(root / "_meta" / "settings.json", R"({"llm":{"credentials":{"groq":{"apiKey":"gsk"}}}})");
  ::testing::internal::CaptureStderr();
  auto r = ok("cleanup_orphan_generations");
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, json({{"recovered", 0}, {"redactedKeys", 4}, {"failedRedactions", 1}}));
  EXPECT_EQ(slurp(root / "P" / "S" / "E" / "Reports" / ".r.job.json"),
            "{\n  \"payload\": {\n    \"api_key\": \"\",\n    \"provider\": \"groq\",\n    \"x\": [\n      1\n    ]\n"
            "  },\n  \"z\": 1\n}");
  EXPECT_EQ(slurp(root / "P" / "S" / "E" / "Reports" / ".o.job.json"), ollama);
  EXPECT_EQ(slurp(root / "P" / "S" / "E" / "Reports" / ".b.job.json"), blank);
  EXPECT_EQ(slurp(root / "P" / "S" / "E" / "Reports" / "plain.job.json"), keyed);
  EXPECT_EQ(slurp(deep6 / "g" / ".seven.job.json"), keyed);
  EXPECT_NE(slurp(deep6 / ".six.job.json"), keyed);
  EXPECT_NE(log.find("[background-report] could NOT remove the stored API key from .bad.job.json — the credential is "
                     "still on disk.\n"),
            std::string::npos);
  EXPECT_NE(log.find("[background-report] removed a stored API key from 4 job sidecar(s) in the vault.\n"),
            std::string::npos);
  test_support::TempDir empty;
  const fs::path missing = empty / "no-vault";
  EXPECT_EQ(ok("cleanup_orphan_generations", {{"vaultPath", missing.string()}}),
            json({{"recovered", 0}, {"redactedKeys", 0}, {"failedRedactions", 0}}));
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(BackgroundTest, RefusalsWriteNothing) {
  for (const auto& [patch, message] : std::vector<std::pair<json, std::string>>{
           {{{"patientName", "a/b"}}, "Patient name contains invalid path characters"},
           {{{"episodeName", ""}}, "Episode name cannot be empty"},
           {{{"specialty", ".."}}, "Specialty contains invalid path characters"}})
    EXPECT_TRUE(is_error(call("start_background_report_generation", start_args(patch)), "ValidationError", message))
        << message;
  EXPECT_TRUE(is_invalid_args(call("start_background_report_generation",
                                   start_args({{"sessionDocuments", {{{"reportType", "x"}, {"displayFilename", "d"},
                                                                       {"userPrompt", "u"}}}}}))));
  EXPECT_TRUE(is_invalid_args(call("start_background_report_generation", start_args({{"maxTokens", 1.5}}))));
  EXPECT_FALSE(fs::exists(root / "Jan"));
  EXPECT_TRUE(is_error(call("cancel_background_report_generation",
                            {{"patient", "Jan"}, {"episode", "E1"}, {"filename", "../x.md"}}),
                       "ValidationError", "Filename contains invalid path characters"));
}

// A stopped report with no task behind it, and a retry whose job file names
// other folders: the retry runs under the names it was called with.
TEST_F(BackgroundTest, ARetryRunsUnderItsOwnNamesAndRewritesTheJobFile) {
  const fs::path path = reports_dir() / "r.md";
  spit(path, "---\nstatus: failed\nerror: x\n---\n\n");
  br::StoredJob job{.patient = "Other", .specialty = "Else", .episode = "Where", .filename = "r.md",
                    .payload = {"groq", "m1", "gsk_left_in_file_123", 1, 0, "S", "U"}};
  spit(br::job_sidecar_path(path), br::stored_job_text(job));
  auto tampered = json::parse(slurp(br::job_sidecar_path(path)));
  tampered["payload"]["api_key"] = "gsk_left_in_file_123";
  spit(br::job_sidecar_path(path), tampered.dump());
  cancel({{"specialty", "Cardio"}, {"filename", "r.md"}});
  EXPECT_EQ(doc(path).record["error"], "x");
  hosted.peer.hold();
  ASSERT_TRUE(retry({{"specialty", "Cardio"}, {"filename", "r.md"}}, json::object()).ok);
  auto rewritten = json::parse(slurp(br::job_sidecar_path(path)));
  EXPECT_EQ(rewritten["patient"], "Jan");
  EXPECT_EQ(rewritten["specialty"], "Cardio");
  EXPECT_EQ(rewritten["payload"]["api_key"], "");
  hosted.peer.release();
  br::wait_for_tasks();
  EXPECT_EQ(status(path), "ready_for_review");
  EXPECT_FALSE(fs::exists(root / "Other"));
}

}  // namespace
}  // namespace orvane::testing
