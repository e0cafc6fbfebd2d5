// The vault's settings file and its library through the real dispatcher:
// bytes on disk, keys kept out of the vault, item files and their sweep.
#include <gtest/gtest.h>

#include "cloud.hpp"
#include "cloud_fixture.hpp"
#include "commands/provider_keys.hpp"
#include "commands/settings_library.hpp"
#include "support/secret_service.hpp"
#include "vault_fixture.hpp"

namespace orvane::testing {
namespace {

namespace cs = commands::config_storage;

class SettingsLibraryTest : public VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    cs::register_commands(table);
  }
  fs::path settings() const { return root / "_meta" / "settings.json"; }
  fs::path snippet(std::string_view name) const { return cs::snippets_dir(root) / name; }
  void save_library(const json& doc) { ok("save_library", {{"libraryData", doc.dump()}}); }
  json load_library() { return json::parse(ok("load_library").get<std::string>()); }
};

TEST_F(SettingsLibraryTest, SavedSettingsAreSortedPrettyAndHoldNoKeys) {
  struct Case {
    const char* name;
    const char* sent;
    const char* written;
  } cases[] = {
      {"keys blanked but the local server's address and the endpoint",
       R"({"version":"2.0","llm":{"credentials":{"anthropic":{"apiKey":"sk-ant-1"},"orvane-cloud":{"apiKey":"sk-c","endpoint":"https://p/v1"},"Ollama":{"apiKey":"http://127.0.0.1:11434"}}},"privacyMode":"open"})",
       "{\n  \"llm\": {\n    \"credentials\": {\n      \"Ollama\": {\n        \"apiKey\": \"http://127.0.0.1:11434\"\n"
       "      },\n      \"anthropic\": {\n        \"apiKey\": \"\"\n      },\n      \"orvane-cloud\": {\n"
       "        \"apiKey\": \"\",\n        \"endpoint\": \"https://p/v1\"\n      }\n    }\n  },\n"
       "  \"privacyMode\": \"open\",\n  \"version\": \"2.0\"\n}"},
      {"odd keys stay as they are", R"({"llm":{"credentials":{"groq":{"apiKey":null},"x":{"apiKey":7},"y":{"apiKey":""}}}})",
       "{\n  \"llm\": {\n    \"credentials\": {\n      \"groq\": {\n        \"apiKey\": null\n      },\n"
       "      \"x\": {\n        \"apiKey\": 7\n      },\n      \"y\": {\n        \"apiKey\": \"\"\n      }\n    }\n  }\n}"},
      {"credentials as a list lose their keys too", R"({"llm":{"credentials":[{"apiKey":"k"}]},"n":1.0,"i":3})",
       "{\n  \"i\": 3,\n  \"llm\": {\n    \"credentials\": [\n      {\n        \"apiKey\": \"\"\n      }\n    ]\n"
       "  },\n  \"n\": 1.0\n}"},
      {"the older flat form loses its keys too", R"({"apiKeys":{"anthropic":"sk-1","groq":"gsk","ollama":"http://h"}})",
       "{\n  \"apiKeys\": {\n    \"anthropic\": \"\",\n    \"groq\": \"\",\n    \"ollama\": \"http://h\"\n  }\n}"},
      {"an array", "[]", "[]"},
  };
  for (const auto& c : cases) {
    ok("save_settings", {{"settingsData", c.sent}});
    EXPECT_EQ(slurp(settings()), c.written) << c.name;
    EXPECT_EQ(ok("load_settings"), c.written) << c.name;
  }
}

// A key reaches the vault under no name: every text of a member whose name
// holds apikey, api_key, secret or token is blanked, at any depth.
TEST_F(SettingsLibraryTest, NoKeyIsWrittenWhateverItsName) {
  struct Case {
    const char* name;
    const char* sent;
    const char* written;
  } cases[] = {
      {"a key of another name", R"({"groqApiKey":"gsk_1","version":"2.0"})", R"({"groqApiKey":"","version":"2.0"})"},
      {"in a profile", R"({"llm":{"profiles":[{"id":"p","apiKey":"sk-1","maxTokens":4096}]}})",
       R"({"llm":{"profiles":[{"id":"p","apiKey":"","maxTokens":4096}]}})"},
      {"any case, any spelling, any depth",
       R"({"API_KEY":"a","clientSecret":"b","AccessToken":"c","x":{"deep":[{"refresh_token":"d"}]}})",
       R"({"API_KEY":"","clientSecret":"","AccessToken":"","x":{"deep":[{"refresh_token":""}]}})"},
      {"every text inside such a member", R"({"secrets":{"groq":"g","list":["a","b"],"n":3}})",
       R"({"secrets":{"groq":"","list":["",""],"n":3}})"},
      {"numbers, flags and nulls are no keys", R"({"maxTokens":8192,"useToken":true,"tokenLimit":null})",
       R"({"maxTokens":8192,"useToken":true,"tokenLimit":null})"},
      {"the local server's address stays, in either form",
       R"({"llm":{"credentials":{"ollama":{"apiKey":"http://127.0.0.1:11434","token":"t"}}},"apiKeys":{"OLLAMA":"http://h:11434","groq":"g"}})",
       R"({"llm":{"credentials":{"ollama":{"apiKey":"http://127.0.0.1:11434","token":""}}},"apiKeys":{"OLLAMA":"http://h:11434","groq":""}})"},
      {"an ollama profile holds no address", R"({"profiles":[{"provider":"ollama","apiKey":"k"}]})",
       R"({"profiles":[{"provider":"ollama","apiKey":""}]})"},
      {"other names are kept", R"({"transcriptionModel":"whisper","monkey":"m","secretary":"s"})",
       R"({"transcriptionModel":"whisper","monkey":"m","secretary":""})"},
  };
  for (const auto& c : cases) {
    ok("save_settings", {{"settingsData", c.sent}});
    EXPECT_EQ(json::parse(slurp(settings())), json::parse(c.written)) << c.name;
    // What a sweep finds in a file written by hand.
    spit(settings(), c.sent);
    ASSERT_TRUE(cs::scrub_settings_credentials(root)) << c.name;
    EXPECT_EQ(json::parse(slurp(settings())), json::parse(c.written)) << c.name;
  }
}

// A text shaped like a key, or holding a key typed into the document, is
// blanked under any name, in a list and inside other text; ordinary values,
// the endpoint and the local server's address stay.
TEST_F(SettingsLibraryTest, NoKeyIsWrittenWhereverItStands) {
  const std::string groq = "gsk_" + std::string(52, 'Q');
  const std::string anthropic = "sk-ant-api03-" + std::string(40, 'a') + "-xyz";
  const std::string openai = "sk-proj-" + std::string(30, '7');
  const std::string litellm = "sk-AbCdEfGhIjKlMnOpQrStUv";
  const std::string typed = "my own typed secret 42";
  struct Case {
    const char* name;
    json sent, written;
  } cases[] = {
      {"shaped like a key, under any name",
       {{"password", groq}, {"bearer", anthropic}, {"auth", openai}, {"x", {{"y", litellm}}}},
       {{"password", ""}, {"bearer", ""}, {"auth", ""}, {"x", {{"y", ""}}}}},
      {"in a list and inside text",
       {{"notes", {"hello", "old key: " + groq + " (revoked)", 3}}, {"profile", "Bearer " + litellm}},
       {{"notes", {"hello", "", 3}}, {"profile", ""}}},
      {"a key typed into the credentials, found elsewhere",
       {{"llm", {{"credentials", {{"groq", {{"apiKey", typed}}}}}, {"profiles", {{{"name", typed + " profile"}}}}}}},
       {{"llm", {{"credentials", {{"groq", {{"apiKey", ""}}}}}, {"profiles", {{{"name", ""}}}}}}}},
      {"a member named by a key is dropped", {{groq, 1}, {"kept", 2}}, {{"kept", 2}}},
      {"ordinary values stay",
       {{"model", "claude-sonnet-4-5"}, {"task-list", "sk-1"}, {"desk", "desk-organiser-with-a-long-name-2024"},
        {"short", "sk-" + std::string(19, 'x')}, {"gsk", "gsk_short"}, {"maxTokens", 4096},
        {"prose", "risk-free tasks"}, {"id", "profile-1700000000000"}},
       {{"model", "claude-sonnet-4-5"}, {"task-list", "sk-1"}, {"desk", "desk-organiser-with-a-long-name-2024"},
        {"short", "sk-" + std::string(19, 'x')}, {"gsk", "gsk_short"}, {"maxTokens", 4096},
        {"prose", "risk-free tasks"}, {"id", "profile-1700000000000"}}},
      {"the endpoint and the local server's address stay as they are",
       {{"llm", {{"credentials", {{"orvane-cloud", {{"apiKey", litellm}, {"endpoint", "https://proxy.example.com/v1"}}},
                                  {"ollama", {{"apiKey", "http://127.0.0.1:11434"}}}}}}}},
       {{"llm", {{"credentials", {{"orvane-cloud", {{"apiKey", ""}, {"endpoint", "https://proxy.example.com/v1"}}},
                                  {"ollama", {{"apiKey", "http://127.0.0.1:11434"}}}}}}}}},
  };
  for (const auto& c : cases) {
    ok("save_settings", {{"settingsData", c.sent.dump()}});
    EXPECT_EQ(json::parse(slurp(settings())), c.written) << c.name;
    spit(settings(), c.sent.dump());
    EXPECT_EQ(*cs::scrub_settings_credentials(root),
              c.sent == c.written ? cs::ScrubOutcome::NothingToRemove : cs::ScrubOutcome::KeysRemoved)
        << c.name;
    EXPECT_EQ(json::parse(slurp(settings())), c.written) << c.name;
  }
}

// Indentation may not multiply a file: each document of some 77 KB, however
// it nests, takes at most four times its size on disk and reads back the
// same; an ordinary one is indented all the way, as the library writes it.
TEST_F(SettingsLibraryTest, NestedDocumentsTakeAtMostFourTimesTheirSize) {
  auto repeat = [](const std::string& item, std::size_t bytes) {
    std::string out = item;
    while (out.size() < bytes) out += "," + item;
    return out;
  };
  constexpr std::size_t kSize = 77 << 10;
  std::string deep_objects;
  for (int i = 0; i < 120; ++i) deep_objects += "{\"a\":";
  deep_objects += "{" + repeat(R"("k":1)", kSize) + "}" + std::string(120, '}');
  struct Case {
    const char* name;
    std::string sent;
    bool indented_all_the_way;
  } cases[] = {
      {"one list of digits deep down",
       "{\"x\":" + std::string(126, '[') + repeat("1", kSize) + std::string(126, ']') + "}", false},
      {"many branches each deep", "{\"x\":[" + repeat(std::string(120, '[') + std::string(120, ']'), kSize) + "]}",
       false},
      {"a long flat list of digits", "{\"x\":[" + repeat("1", kSize) + "]}", false},
      {"deep objects", "{\"x\":" + deep_objects + "}", false},
      {"ordinary settings",
       R"({"llm":{"activeProfileId":"p1","credentials":{"ollama":{"apiKey":"http://127.0.0.1:11434"}},"profiles":[)" +
           repeat(R"({"id":"p1","maxTokens":8192,"model":"claude-sonnet-4-5","name":"Report","provider":"anthropic","temperature":0.3})",
                  kSize) +
           R"(]},"privacyMode":"protected","transcriptionMaxFileSize":15,"useCaseMemory":false,"version":"2.0"})",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ok("save_settings", {{"settingsData", c.sent}});
    ok("save_library", {{"libraryData", c.sent}});
    for (const fs::path& file : {settings(), cs::library_json_path(root)}) {
      const std::string written = slurp(file);
      EXPECT_LE(written.size(), 4 * c.sent.size()) << file;
      EXPECT_EQ(json::parse(written), json::parse(c.sent)) << file;
      if (c.indented_all_the_way) EXPECT_EQ(written, json::parse(c.sent).dump(2)) << file;
    }
  }
}

// The cap of every written file holds for settings too.
TEST_F(SettingsLibraryTest, ASettingsFileOverTheCapIsRefusedAndNothingWritten) {
  ok("save_settings", {{"settingsData", R"({"version":"2.0"})"}});
  const std::string before = slurp(settings());
  const std::string nested = "{\"x\":\"" + std::string((16u << 20) + 1, 'x') + "\"}";
  auto r = call("save_settings", {{"settingsData", nested}});
  EXPECT_TRUE(is_error(r, "ValidationError", "settings.json would be larger than 16 MiB; nothing was written"));
  EXPECT_EQ(slurp(settings()), before);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / "_meta")) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(SettingsLibraryTest, ScrubRewritesOnlyAFileThatHeldAKey) {
  EXPECT_EQ(*cs::scrub_settings_credentials(root), cs::ScrubOutcome::NoFile);
  const std::string keyless = R"({"version":"2.0",  "llm":{"credentials":{"groq":{"apiKey":""}}}})";
  spit(settings(), keyless);
  EXPECT_EQ(*cs::scrub_settings_credentials(root), cs::ScrubOutcome::NothingToRemove);
  EXPECT_EQ(slurp(settings()), keyless);
  spit(settings(), R"({"apiKeys":{"groq":"gsk_live"}})");
  EXPECT_EQ(*cs::scrub_settings_credentials(root), cs::ScrubOutcome::KeysRemoved);
  EXPECT_EQ(slurp(settings()), "{\n  \"apiKeys\": {\n    \"groq\": \"\"\n  }\n}");
  spit(settings(), "{");
  EXPECT_FALSE(cs::scrub_settings_credentials(root).has_value());
}

TEST_F(SettingsLibraryTest, LibraryItemsGoToFilesAndComeBack) {
  save_library({{"version", "3.0"},
                {"systemPrompt", "S"},
                {"snippets",
                 {{{"id", "Snip One"}, {"name", "One"}, {"content", "Text"}, {"categories", {"a", 3}},
                   {"sessionDocument", true}, {"sessionDocumentLabel", "Letter"}},
                  {{"id", "two"}, {"content", "x\n\n\n"}}}},
                {"templates", {{{"id", "t1"}, {"name", "T"}, {"content", ""}, {"starred", true},
                                {"frontmatter", {{"k", "v"}}}}}}});
  EXPECT_EQ(slurp(snippet("snip-one.md")),
            "---\nid: Snip One\nname: One\ncategories:\n- a\nsessionDocument: true\nsessionDocumentLabel: Letter\n"
            "starred: false\n---\n\nText\n");
  EXPECT_EQ(slurp(snippet("two.md")), "---\nid: two\nname: \"\"\ncategories: []\nstarred: false\n---\n\nx\n\n\n");
  EXPECT_EQ(slurp(cs::library_json_path(root)), "{\n  \"systemPrompt\": \"S\",\n  \"version\": \"3.0\"\n}");
  auto doc = load_library();
  EXPECT_EQ(doc["systemPrompt"], "S");
  ASSERT_EQ(doc["snippets"].size(), 2u);
  for (const auto& s : doc["snippets"]) {
    if (s["id"] == "two") {
      EXPECT_EQ(s, json({{"id", "two"}, {"name", ""}, {"content", "x"}, {"categories", json::array()},
                         {"starred", false}}));
    } else {
      EXPECT_EQ(s, json({{"id", "Snip One"}, {"name", "One"}, {"content", "Text"}, {"categories", {"a"}},
                         {"starred", false}, {"sessionDocument", true}, {"sessionDocumentLabel", "Letter"}}));
    }
  }
  EXPECT_EQ(doc["templates"], json({{{"id", "t1"}, {"name", "T"}, {"content", ""}, {"categories", json::array()},
                                     {"starred", true}}}));
}

TEST_F(SettingsLibraryTest, SavesKeepHandAddedKeysAndSweepOnlyWhatParses) {
  save_library({{"snippets", {{{"id", "abc"}, {"content", "A"}}}}});
  spit(snippet("abc.md"), "---\nid: abc\nname: x\ntags:\n- mine\n---\n\nA\n");
  spit(snippet("notes.md"), "---\nid: notes-id\nname: n\n---\n\nN\n");
  spit(snippet("broken.md"), "no front matter here\n");
  spit(snippet("X.MD"), "---\nid: up\nname: u\n---\n");
  spit(snippet("y.md.tmp"), "---\nid: tmp\nname: t\n---\n");
  ::testing::internal::CaptureStderr();
  save_library({{"snippets", {{{"id", "abc"}, {"content", "B"}}}}});
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(slurp(snippet("abc.md")), "---\nid: abc\nname: \"\"\ncategories: []\ntags:\n- mine\nstarred: false\n---\n\nB\n");
  EXPECT_FALSE(fs::exists(snippet("notes.md")));
  EXPECT_TRUE(fs::exists(snippet("broken.md")));
  EXPECT_TRUE(fs::exists(snippet("X.MD")));
  EXPECT_TRUE(fs::exists(snippet("y.md.tmp")));
  EXPECT_EQ(log, "[Library] NOT sweeping unparseable file \"broken.md\" — fix its frontmatter to re-list it.\n");
  ::testing::internal::CaptureStderr();
  auto doc = load_library();
  log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(doc["snippets"].size(), 1u);
  EXPECT_FALSE(doc["snippets"][0].contains("tags"));
  EXPECT_NE(log.find("[Library] Skipping malformed snippet \"" + snippet("broken.md").string() + "\": "),
            std::string::npos);
}

TEST_F(SettingsLibraryTest, RefusedLibrariesWriteNothing) {
  struct Case {
    const char* name;
    json doc;
    const char* message;
  } cases[] = {
      {"not an object", json::array(), "Library data must be a JSON object"},
      {"snippets not a list", {{"snippets", {{"id", "a"}}}}, "Library member \"snippets\" must be a list"},
      {"templates not a list", {{"templates", "x"}}, "Library member \"templates\" must be a list"},
      {"two ids, one slug",
       {{"snippets", {{{"id", "Über Note"}}, {{"id", "b"}}, {{"id", "uber-note"}}}}},
       "The snippets \"Über Note\" and \"uber-note\" would share the file uber-note.md"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(is_error(call("save_library", {{"libraryData", c.doc.dump()}}), "ValidationError", c.message)) << c.name;
    EXPECT_FALSE(fs::exists(root / "_meta" / "library")) << c.name;
    EXPECT_FALSE(fs::exists(cs::library_json_path(root))) << c.name;
  }
  // A non-text id stops at that item: earlier ones stay, nothing after is written.
  EXPECT_TRUE(is_error(call("save_library", {{"libraryData", json({{"snippets", {{{"id", "a"}}, {{"id", 7}}}},
                                                                    {"templates", {{{"id", "t"}}}}})
                                                                  .dump()}}),
                       "ValidationError", "Snippet missing id"));
  EXPECT_TRUE(fs::exists(snippet("a.md")));
  EXPECT_FALSE(fs::exists(cs::templates_dir(root)));
  EXPECT_FALSE(fs::exists(cs::library_json_path(root)));
}

TEST_F(SettingsLibraryTest, TheOlderSingleFileFormIsSplitOnLoad) {
  EXPECT_TRUE(ok("load_library").is_null());
  spit(cs::library_json_path(root),
       R"({"version":"2","snippets":[{"id":"s","name":"S","content":"c"}],"templates":[{"id":"t","content":"T"}]})");
  auto doc = load_library();
  EXPECT_EQ(doc["snippets"][0]["content"], "c");
  EXPECT_EQ(doc["templates"][0]["id"], "t");
  EXPECT_TRUE(fs::exists(snippet("s.md")));
  EXPECT_EQ(slurp(cs::library_json_path(root)), "{\n  \"version\": \"2\"\n}");
  fs::remove_all(root / "_meta");
  fs::create_directories(cs::snippets_dir(root));
  EXPECT_EQ(ok("load_library"), R"({"snippets":[],"templates":[]})");
}

// Keys the keychain holds, the providers' and the installation's cloud
// credential, are blanked wherever they stand in the document, however they
// are shaped; in a keychain of its own (platform/run_secret_service_tests.sh).
class SecretServiceSettings : public SettingsLibraryTest {
 protected:
  void SetUp() override {
    ORVANE_REQUIRE_SECRET_SERVICE("unlocked");
    SettingsLibraryTest::SetUp();
    test_support::secret_tool_clear(commands::provider_keys::service_name());
    test_support::secret_tool_clear(cloud::storage::service_name());
  }
};

TEST_F(SecretServiceSettings, StoredKeysAreBlankedWhereverTheyStand) {
  test_support::FakeAccount account;
  ASSERT_TRUE(cloud::ensure_registered());
  const std::string cloud_key = cloud::cached_litellm_key().value().value();
  const std::string groq_key = "stored groq key, any shape 0001";
  ASSERT_TRUE(commands::provider_keys::write_key("groq", groq_key));
  const json sent = {{"note", "was " + groq_key}, {"list", {cloud_key, "plain"}}, {"name", "Report"}};
  const json written = {{"note", ""}, {"list", {"", "plain"}}, {"name", "Report"}};
  ok("save_settings", {{"settingsData", sent.dump()}});
  EXPECT_EQ(json::parse(slurp(settings())), written);
  spit(settings(), sent.dump());
  EXPECT_EQ(*cs::scrub_settings_credentials(root), cs::ScrubOutcome::KeysRemoved);
  EXPECT_EQ(json::parse(slurp(settings())), written);
}

}  // namespace
}  // namespace orvane::testing
