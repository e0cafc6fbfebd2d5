#pragma once
// A whole-vault listing's reply: its JSON array written on every core, a run
// of records at a time, and joined in order. Byte for byte the text of
// `frontmatter::append_json_text` for the list; a list of thousands of records
// otherwise spends as long being written out on one thread as being read.
//
//   vault::append_json_array(out.text, summaries);

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "modules/frontmatter/json_writer.hpp"
#include "modules/vault/ordered_walk.hpp"

namespace orvane::modules::vault {

template <class T>
void append_json_array(std::string& out, const std::vector<T>& list) {
  // Enough records per run that a run outweighs handing it to the pool.
  constexpr std::size_t kRun = 32;
  const std::size_t runs = (list.size() + kRun - 1) / kRun;
  out.push_back('[');
  for_each_in_order(
      runs,
      [&](std::size_t r) {
        std::string text;
        const std::size_t end = std::min(list.size(), (r + 1) * kRun);
        for (std::size_t i = r * kRun; i < end; ++i) {
          if (i > r * kRun) text.push_back(',');
          frontmatter::append_json_text(text, list[i]);
        }
        return text;
      },
      [&](std::size_t r, std::string&& text) {
        if (r > 0) out.push_back(',');
        out += text;
      });
  out.push_back(']');
}

}  // namespace orvane::modules::vault
