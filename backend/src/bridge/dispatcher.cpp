/*
 * Holds commands by name and runs them on the calling thread or the shared worker pool.
 * dispatch_command finds the entry, guarded turns a std::exception from the handler into an error
 * reply, and the resolver carries the reply back.
 */
#include "bridge/dispatcher.hpp"

#include <algorithm>
#include <stdexcept>

#include "platform/worker_pool.hpp"

namespace orvane::bridge {

void CommandTable::add(std::string name, CommandKind kind, Handler h) {
  // emplace leaves an existing entry alone, so a duplicate name throws at registration.
  if (!entries_.emplace(name, Entry{kind, std::move(h)}).second)
    throw std::logic_error("command registered twice: " + name);
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : entries_) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

namespace {
Reply guarded(const CommandTable::Entry& e, const CommandMessage& m) {
  try {
    return e.handler(m);
  } catch (const std::exception& ex) {
    // A body must never take the process down with it.
    return {false, OrvaneError::internal(ex.what()).wire()};
  }
}
}  // namespace

bool dispatch_command(const CommandTable& table, CommandMessage&& msg) {
  const auto* entry = table.find(msg.name);
  if (!entry) return false;
  if (entry->kind == CommandKind::Sync) {
    CommandMessage m = std::move(msg);
    m.resolver(guarded(*entry, m));
    return true;
  }
  // The task keeps a pointer into the table, so the table must outlive it; the resolver is called
  // on the worker thread.
  platform::WorkerPool::shared().post([entry, msg = std::move(msg)]() mutable {
    Reply r = guarded(*entry, msg);
    msg.resolver(std::move(r));
  });
  return true;
}

std::string reply_text(Reply&& r) { return r.text ? std::move(*r.text) : json_text(r.value); }

// Text written by a body is parsed here and must be valid JSON, else parse throws.
nlohmann::ordered_json reply_value(const Reply& r) {
  return r.text ? nlohmann::ordered_json::parse(*r.text) : r.value;
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace orvane::bridge
