/*
 * Builds a deterministic tree of person folders on disk and hands back its path. synthetic_vault
 * looks for a marker file first; without one it clears the folder, has generate write person,
 * case, episode, report and recording files, and writes the marker last. Report text comes from
 * report_text and body_text, which draw from one generator passed by reference, so adding,
 * removing or reordering a draw changes the text that follows. Folder names come from
 * synthetic_person, which callers can use to find a given person again.
 */
#include "synthetic_vault.hpp"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace orvane::bench {

namespace fs = std::filesystem;

namespace {

// The lengths of these tables are repeated as plain numbers in the % expressions below (10, 10, 4
// and 5), so a table that grows or shrinks needs its modulus changed too.
const char* kLast[] = {"Jansen", "de Vries", "Bakker", "Visser", "Smit", "Meijer", "de Boer", "Mulder", "Bos", "Vos"};
const char* kFirst[] = {"Pieter", "Anna", "Jan", "Sanne", "Kees", "Lotte", "Daan", "Emma", "Bram", "Fleur"};
const char* kSpecialties[] = {"Occupational Medicine", "Physiotherapy", "Psychology", "Cardiology"};
const char* kCompanies[] = {"Acme BV", "Noordzee Logistiek", "Bakkerij Vos", "Gemeente Utrecht", "TechPark NV"};

// Binary mode writes the text byte for byte; the stream's destructor flushes and closes the file
// before the caller goes on.
void put(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Taking % of the raw engine output keeps the text equal across standard libraries, since
// mt19937's sequence is fixed by the standard while the results of its distributions are not. With
// `opinion` a body has 20 drawn sentences, otherwise 14.
std::string body_text(std::mt19937& rng, bool opinion) {
  static const char* sentences[] = {
      "Employee reports persistent lower back pain after lifting at work. ",
      "Sleep is disturbed; energy levels are low in the afternoon. ",
      "Physiotherapy twice a week has started and shows some progress. ",
      "No red flags on examination; neurological findings are normal. ",
      "Workplace adjustments were discussed with the team lead. ",
      "The employee is motivated to return and keeps a daily routine. ",
  };
  std::string b = "## Reason for consultation\n\n";
  for (int i = 0; i < 6; ++i) b += sentences[rng() % 6];
  b += "\n\n## Findings\n\n";
  for (int i = 0; i < 8; ++i) b += sentences[rng() % 6];
  if (opinion) {
    b += "\n\n## Doctor's Opinion\n\n";
    for (int i = 0; i < 6; ++i) b += sentences[rng() % 6];
  }
  b += "\n\n## Advice\n\n- Build up hours gradually.\n- Follow-up in four weeks.\n";
  return b;
}

struct ReportSpec {
  const char* name;
  const char* type;
  const char* title;
};

// The names mix two date styles, digits only and dashed, and the type is given separately, so
// neither can be derived from the other by position alone.
const ReportSpec kReports[] = {
    {"202401080930 Consultation.md", "consultation", "First consultation"},
    {"202402121015 Consultation.md", "consultation", "Follow-up consultation"},
    {"2024-01-20_14-00_clinical_correspondence.md", "clinical_correspondence", "Letter from the GP"},
    {"202401101100 Medical history.md", "medical_history", "Medical history"},
    {"2024-03-01_09-00_letter.md", "letter", "Letter to the employer"},
};

std::string report_text(std::mt19937& rng, const ReportSpec& r, const std::string& person, const char* specialty,
                        const std::string& episode, int serial) {
  std::string y = "---\n";
  // The serial runs on through the whole vault, so ids do not repeat: the default shape has 2000 *
  // 3 * 2 * 5 = 60000 reports, the last being report_1704759999.
  y += "id: report_" + std::to_string(1704700000 + serial) + "\n";
  y += std::string("type: ") + r.type + "\n";
  y += std::string("title: ") + r.title + "\n";
  y += "patient: " + person + "\n";
  y += std::string("specialty: ") + specialty + "\n";
  y += "episode: " + episode + "\n";
  y += "created_at: " + std::to_string(1704700000 + serial) + "\n";
  y += "updated_at: " + std::to_string(1704700000 + serial) + "\n";
  y += "date_formatted: 2024-01-08 09:30\n";
  if (std::string(r.type) == "clinical_correspondence") {
    y += "author_specialty: Occupational Medicine\n";
    y += "author_name: Dr. K. de Groot\n";
  }
  if (std::string(r.type) == "medical_history") y += "author_name: Dr. M. Visser\n";
  // Drawn for every report, though just consultations use it. One roll decides several fields: 1
  // gives an appointment and ready_for_review, 2 an appointment and generating, 50 none of the
  // optional fields, 95 the limitations.
  int roll = static_cast<int>(rng() % 100);
  if (std::string(r.type) == "consultation") {
    y += "recording: 202401080930 Consultation.webm\n";
    if (roll < 40) y += "appointment_datetime: 2024-01-08T09:30\n";
    if (roll < 2) y += "status: ready_for_review\n";
    else if (roll < 3) y += "status: generating\n";
    y += "module: consultation-report\n";
    y += "prompt_hash: sha256:4f1c2a9e0b7d5e6f8a9b0c1d2e3f4a5b6c7d8e9f0a1b2c3d4e5f6a7b8c9d0e1f\n";
    y += "model_profile: Standard (anthropic/claude-sonnet)\n";
    if (roll >= 90) {
      y += "hours_limitation:\n  applies: true\n  hours_per_day: 4.0\n  reason: Back pain\n";
      y += "limitations:\n- description: No lifting above 10 kg\n  reason: Back pain\n";
      y += "work_capacity_parsed_at: 2024-01-08T10:00\n";
    }
  }
  y += "---\n\n";
  return y + body_text(rng, std::string(r.type) == "consultation");
}

void generate(const fs::path& vault, const VaultShape& shape) {
  // The fixed seed makes each generation of the same shape write the same contents.
  std::mt19937 rng(42);
  int serial = 0;
  for (int p = 0; p < shape.persons; ++p) {
    std::string person = synthetic_person(p);
    fs::path pdir = vault / person;
    fs::create_directories(pdir);
    std::string company = kCompanies[p % 5];
    // The record's name leaves out the index and birth date that the folder name carries, so
    // persons 0 and 100 are both "Jansen, Pieter" here and differ by id and email.
    put(pdir / "person.md",
        "---\nid: 0b6f3c1e-" + std::to_string(100000 + p) + "\nname: " + std::string(kLast[p % 10]) + ", " +
            kFirst[(p / 10) % 10] + "\ndate_of_birth: 1975-04-12\nemail: person" + std::to_string(p) +
            "@example.nl\nphone: '+31 6 1234 5678'\ncompanies:\n- name: " + company +
            "\n  department: Logistics\n  start_date: 2020-01-01\n  active: true\nroles:\n- patient\n"
            "created_at: 1700000000\nupdated_at: 1700000000\n---\n\nPrefers morning appointments.\n");
    // One person in four has a case file, 500 of the default 2000.
    if (p % 4 == 0) {
      fs::create_directories(pdir / "_cases");
      put(pdir / "_cases" / "case_1a2b3c4d.md",
          "---\nid: case_1a2b3c4d\nlabel: Back pain 2024\ncreatedAt: 1704700000\nupdatedAt: 1704700000\n---\n\n"
          "Long-term absence; reintegration plan.\n");
    }
    // Paths stay distinct up to four specialties, two episodes and five reports; beyond that the
    // moduli and the two episode names repeat, and later files overwrite earlier ones.
    for (int s = 0; s < shape.specialties; ++s) {
      const char* specialty = kSpecialties[s % 4];
      for (int e = 0; e < shape.episodes; ++e) {
        std::string episode = e == 0 ? "Episode_2024-01-08" : "Episode_2023-02-01_2023-06-30";
        fs::path edir = pdir / specialty / episode;
        fs::create_directories(edir / "Reports");
        fs::create_directories(edir / "Recordings");
        put(edir / "episode.md",
            "---\nfirst_sick_day_date: 2024-01-08\nis_preventative: false\npatient_info: ''\ncompany_name: " +
                company + "\ncreated_at: 1704700000\nupdated_at: 1704700000\n---\n\n");
        for (int r = 0; r < shape.reports; ++r)
          put(edir / "Reports" / kReports[r % 5].name, report_text(rng, kReports[r % 5], person, specialty, episode, serial++));
        put(edir / "Recordings" / "202401080930 Consultation.webm", std::string(2048, '\x1a'));
      }
    }
  }
}

}  // namespace

std::string synthetic_person(int index) {
  char dob[16];
  // The day stops at 28 so that it exists in every month. Index 1234 gives "Smit, Sanne 1234
  // (1984-11-03)"; the index in the name keeps folders unique when names recur after 100 persons.
  // The index must not be negative.
  std::snprintf(dob, sizeof dob, "%04d-%02d-%02d", 1950 + index % 50, 1 + index % 12, 1 + index % 28);
  return std::string(kLast[index % 10]) + ", " + kFirst[(index / 10) % 10] + " " + std::to_string(index) + " (" +
         dob + ")";
}

fs::path synthetic_vault(const fs::path& cache, const VaultShape& shape) {
  // The shape is part of the folder name, so each shape has its own copy. A change to the
  // generated contents needs a new suffix in place of "-v1", or an existing copy is returned
  // unchanged.
  fs::path vault = cache / ("vault-" + std::to_string(shape.persons) + "x" + std::to_string(shape.specialties) + "x" +
                            std::to_string(shape.episodes) + "x" + std::to_string(shape.reports) + "-v1");
  fs::path done = cache / (vault.filename().string() + ".complete");
  if (fs::exists(done)) return vault;
  std::fprintf(stderr, "generating the synthetic vault in %s ...\n", vault.c_str());
  // No marker means that a folder found here may be left from an interrupted run, so it is removed
  // whole before generating.
  fs::remove_all(vault);
  generate(vault, shape);
  // Must stay after generate: the marker's existence is all that a later call checks.
  put(done, "");
  return vault;
}

}  // namespace orvane::bench
