/*
 * Draws random UUIDs through libuuid as text; an entry id keeps only eight hex digits, 32 bits, of
 * one.
 */
#include "modules/ids.hpp"

#include <uuid/uuid.h>

namespace orvane::modules::ids {

std::string uuid_v4() {
  uuid_t u;
  uuid_generate_random(u);
  char text[37];
  uuid_unparse_lower(u, text);
  return text;
}

std::string entry_id(std::string_view prefix) { return std::string(prefix) + uuid_v4().substr(0, 8); }

}  // namespace orvane::modules::ids
