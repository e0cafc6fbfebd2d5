// episode.md and the conversion of the legacy episode_metadata.json.
#include <gtest/gtest.h>

#include <thread>

#include "vault_fixture.hpp"

using namespace orvane;
using namespace orvane::test_support;
using modules::reports::EpisodeMetadata;
using modules::reports::read_episode_metadata_opt;

namespace {

TEST(EpisodeMetadataFile, LegacyJsonIsConvertedOnce) {
  Vault v;
  // zeta and alpha are not fields of the record, and they stand here in reverse alphabetical order
  // so that the sorting on conversion shows.
  v.put("P/OM/E1/episode_metadata.json",
        R"({"first_sick_day_date":"2024-01-08","is_preventative":false,"patient_info":"x","created_at":1,)"
        R"("updated_at":2,"zeta":1,"alpha":{"nested":[1,2]}})");
  auto meta = read_episode_metadata_opt(v.path("P/OM/E1"));
  ASSERT_TRUE(meta && *meta) << meta.error().display();
  EXPECT_EQ((*meta)->patient_info, "x");
  // The JSON goes once its content is in episode.md, so there is one source afterwards.
  EXPECT_FALSE(v.has("P/OM/E1/episode_metadata.json"));
  // The record's own keys come first in their fixed order, then the unknown ones sorted: alpha
  // before zeta.
  EXPECT_EQ(v.get("P/OM/E1/episode.md"),
            "---\nfirst_sick_day_date: 2024-01-08\nis_preventative: false\npatient_info: x\ncreated_at: 1\n"
            "updated_at: 2\nalpha:\n  nested:\n  - 1\n  - 2\nzeta: 1\n---\n\n");
  // Only episode.md is left to read now, so equality shows that the conversion kept every value,
  // the unknown keys included.
  auto again = read_episode_metadata_opt(v.path("P/OM/E1"));
  EXPECT_EQ(*again, *meta);
}

TEST(EpisodeMetadataFile, MissingBrokenAndWritten) {
  Vault v;
  EXPECT_EQ(read_episode_metadata_opt(v.path("P/OM/E1")).value(), std::nullopt);
  // Reading a missing episode gives an empty optional and must not create folders on the way.
  EXPECT_FALSE(v.has("P"));
  v.put("P/OM/E1/episode_metadata.json", "{");
  EXPECT_EQ(read_episode_metadata_opt(v.path("P/OM/E1")).error().kind(), ErrorKind::ParseError);
  // A failed conversion leaves the legacy file in place, so its content is not lost.
  EXPECT_TRUE(v.has("P/OM/E1/episode_metadata.json"));
  // This front matter lacks patient_info. The broken JSON still lies beside it, so an error other
  // than ParseError shows that episode.md is consulted first.
  v.put("P/OM/E1/episode.md", "---\nfirst_sick_day_date: x\nis_preventative: true\ncreated_at: 1\nupdated_at: 1\n---\n");
  EXPECT_EQ(read_episode_metadata_opt(v.path("P/OM/E1")).error().kind(), ErrorKind::FrontmatterInvalidYaml);

  EpisodeMetadata m;
  m.first_sick_day_date = "2024-01-08";
  m.is_preventative = true;
  m.created_at = m.updated_at = 5;
  ASSERT_TRUE(v.store.save_episode_metadata("Q", "OM", "New", m));
  EXPECT_EQ(v.get("Q/OM/New/episode.md"),
            "---\nfirst_sick_day_date: 2024-01-08\nis_preventative: true\npatient_info: \"\"\ncreated_at: 5\n"
            "updated_at: 5\n---\n\n");
  // E1 still holds the broken JSON from above; a successful save removes it, so it cannot be taken
  // for current data.
  ASSERT_TRUE(v.store.save_episode_metadata("P", "OM", "E1", m));
  EXPECT_FALSE(v.has("P/OM/E1/episode_metadata.json"));
}

TEST(EpisodeMetadataFile, ConcurrentModificationsKeepEveryReference) {
  Vault v;
  EpisodeMetadata m;
  m.created_at = m.updated_at = 1;
  ASSERT_TRUE(v.store.save_episode_metadata("P", "OM", "E1", m));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Eight threads with five additions each make 40 references, named E0-0 to E7-4. Reading,
      // changing and saving must be one step per episode: if two threads read the same state, the
      // later save would drop the other's reference.
      for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(v.store.modify_episode_metadata("P", "OM", "E1", [&](std::optional<EpisodeMetadata>& meta) {
          meta->references.push_back({"OM", "E" + std::to_string(t) + "-" + std::to_string(i), std::nullopt});
          return Result<bool>(true);
        }));
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(read_episode_metadata_opt(v.path("P/OM/E1")).value()->references.size(), 40u);
}

}  // namespace
