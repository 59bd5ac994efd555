// Saving a text report: the file is replaced whole through a temporary
// sibling, so a reader sees the previous file or the complete new one.
//
// The temporary name is path + ".tmp-" + a number from 0 to 32767. The
// number comes from an engine seeded from the system's random device (an
// unseeded generator would give every process the same first name, which
// another local user could plant a link at), and the file is created
// exclusively without following links: a taken name draws another, at most
// kTemporaryNames in all, after which the last name's failure is raised.
// When the rename fails, the temporary file is removed and the rename's
// error raised; when the removal fails as well, its error is raised instead
// (the temporary file then stays, and that is what the caller must hear of).
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "core/fs.h"
#include "core/random_seed.h"
#include "survey/report.h"

namespace kiv::report {

namespace {

constexpr int kTemporaryNames = 16;
constexpr unsigned kReportMode = 0644;

std::string temporaryName(const std::string& path) {
  thread_local std::mt19937_64 engine = seededMt19937_64();
  std::uniform_int_distribution<int> number(0, 32767);
  return path + ".tmp-" + std::to_string(number(engine));
}

}  // namespace

std::string ReportGenerator::saveReport(const ReportData& data, const std::string& path) const {
  const std::string text = generateTextReport(data);
  const std::filesystem::path target = fs::pathFromUtf8(path);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
  for (int attempt = 1;; ++attempt) {
    try {
      fs::replaceFileUtf8Exclusive(path, text, temporaryName(path), kReportMode,
                                   fs::FailedRemoval::kRaiseRemovalError);
      return path;
    } catch (const fs::TemporaryNameTaken&) {
      if (attempt == kTemporaryNames) throw;
    }
  }
}

}  // namespace kiv::report
