/*
 * Stands in for the account service over real HTTP, so that tests drive the cloud code through its
 * normal client. Constructing the fake starts a local server and points the base-address variable
 * at it, so it must exist before the code under test makes a request. Registration issues numbered
 * keys, and the other routes accept just those keys unless a test has set a canned reply. Handlers
 * and the locked accessors share one mutex, and every request is recorded before it is answered.
 * The free functions complete the picture: one sends a command through the dispatcher and waits
 * for its reply, the other looks at what really reached the keychain.
 */
#pragma once
// A fake of the maker's account API on 127.0.0.1, reached through
// ORVANE_SIDECAR_BASE, and a fake proxy that registration points at.

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <future>

#include "bridge/dispatcher.hpp"
#include "cloud.hpp"
#include "lib.hpp"
#include "net/fake_peer.hpp"
#include "support/local_server.hpp"
#include "support/secret_service.hpp"

namespace orvane::test_support {

struct FakeAccount {
  struct Reply {
    int status;
    std::string body;
  };

  FakePeer proxy;
  // Guards everything below; the handlers run on the server's threads.
  mutable std::mutex mu;
  // Counts new installations and also numbers their keys. A canned register_reply is recorded in
  // requests but does not count here.
  int registrations = 0;
  std::set<std::string> known_keys;
  // Looked up before known_keys, so a reply can be set for a key that the fake never issued.
  std::map<std::string, Reply> me_reply_for_key;  // instead of the status of a known key
  std::optional<Reply> register_reply;            // instead of a new installation
  std::optional<std::string> proxy_base_url;      // handed out; the fake proxy when unset
  std::string checkout_url = "https://pay.example.com/checkout/cs_1";
  std::string portal_url = "https://pay.example.com/portal/p_1";
  std::vector<std::string> requests;  // "METHOD target Authorization"

  // The routes are set up before the server starts, and the environment variable comes last
  // because the port is read from the running server.
  FakeAccount() {
    auto& r = server.routes();
    r.Post("/api/register", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      note(req);
      if (register_reply) return answer(res, *register_reply);
      // Incremented before the key is built, so the first installation gets sk-fake-install-key-1
      // and the id inst-1.
      ++registrations;
      const std::string key = "sk-fake-install-key-" + std::to_string(registrations);
      known_keys.insert(key);
      answer(res, {200, nlohmann::json{{"install_id", install_id(key)},
                                       {"litellm_key", key},
                                       {"proxy_base_url", proxy_base_url.value_or(proxy.base())},
                                       {"default_model", "claude-sonnet-4-6"}}
                            .dump()});
    });
    r.Get("/api/me", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      note(req);
      const std::string key = bearer(req);
      if (auto it = me_reply_for_key.find(key); it != me_reply_for_key.end()) return answer(res, it->second);
      if (!known_keys.count(key)) return answer(res, {401, R"({"error":{"message":"unknown key"}})"});
      answer(res, {200, me_body(install_id(key))});
    });
    r.Post("/api/checkout/topup", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      note(req);
      if (!known_keys.count(bearer(req))) return answer(res, {401, "{}"});
      answer(res, {200, nlohmann::json{{"checkout_url", checkout_url}, {"session_id", "cs_1"}}.dump()});
    });
    r.Get("/api/portal", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      note(req);
      if (!known_keys.count(bearer(req))) return answer(res, {401, "{}"});
      answer(res, {200, nlohmann::json{{"portal_url", portal_url}}.dump()});
    });
    server.start();
    env.emplace(cloud::kBaseEnv, base());
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(server.port()); }

  // Takes what follows the last dash: sk-fake-install-key-12 gives inst-12. For a key without a
  // dash, npos + 1 wraps to 0 and the whole key is used.
  static std::string install_id(const std::string& key) { return "inst-" + key.substr(key.rfind('-') + 1); }

  // The maximum is sent as the integer 10 and one unknown member is added, so a test can check
  // that the decoded record holds 10.0 and drops the extra member.
  static std::string me_body(const std::string& id) {
    return nlohmann::json{{"install_id", id},         {"spend_display_eur", 1.5},     {"max_display_eur", 10},
                          {"balance_display_eur", 8.5}, {"currency", "EUR"},          {"markup_multiplier", 1.2},
                          {"default_model", "claude-sonnet-4-6"}, {"low_balance", false}, {"out_of_credit", false},
                          {"extra", "ignored"}}
        .dump();
  }

  int registration_count() const {
    std::lock_guard lock(mu);
    return registrations;
  }
  std::vector<std::string> seen() const {
    std::lock_guard lock(mu);
    return requests;
  }

 private:
  // A missing header or another scheme yields an empty string, which is not among the known keys
  // and so leads to a 401.
  static std::string bearer(const httplib::Request& req) {
    std::string auth = req.get_header_value("Authorization");
    return auth.starts_with("Bearer ") ? auth.substr(7) : std::string();
  }
  // The caller must hold mu. Of the query only pack is written back into the target, and a request
  // without an Authorization header leaves a trailing blank in the entry.
  void note(const httplib::Request& req) {
    std::string target = req.path;
    if (req.has_param("pack")) target += "?pack=" + req.get_param_value("pack");
    requests.push_back(req.method + " " + target + " " + req.get_header_value("Authorization"));
  }
  static void answer(httplib::Response& res, const Reply& r) {
    res.status = r.status;
    res.set_content(r.body, "application/json");
  }

  // Declared after the state that its handlers use, so it is destroyed before that state and
  // before the mutex.
  LocalServer server;
  // Optional because its value needs the server's port, which is known only once the constructor
  // body has run start().
  std::optional<EnvVar> env;
};

// One call through the application's command table, as the page makes it.
inline bridge::Reply call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
  // The reply may come from another thread. The callback refers to this local promise, which stays
  // alive because get() blocks until the reply has arrived.
  std::promise<bridge::Reply> done;
  auto answer = done.get_future();
  bool found = bridge::dispatch_command(
      command_table(), {name, std::move(args), [&done](bridge::Reply r) { done.set_value(std::move(r)); }, {}});
  // Returns before get(): no handler would ever fulfil the promise for an unknown command, and the
  // wait would not end.
  if (!found) return {false, "no such command"};
  return answer.get();
}

// The cloud's keychain items, read with secret-tool.
inline std::optional<std::string> cloud_item(std::string_view account) {
  // Bypasses the program's own storage code and cached key, so a test sees what was actually
  // stored.
  return secret_tool_lookup(cloud::storage::service_name(), std::string(account));
}

}  // namespace orvane::test_support
