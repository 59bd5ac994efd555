// kivtool export-package DB PROJECT_ID OUTPUT_DIR [STAMP]: exports a
// project package and prints the result, then the process's peak resident
// memory (getrusage ru_maxrss, in KiB).
#include <sys/resource.h>

#include <cstdio>
#include <exception>

#include "core/db.h"
#include "survey/package_export.h"
#include "tools/verbs.h"

namespace {

int run(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: kivtool export-package DB PROJECT_ID OUTPUT_DIR [STAMP]\n");
    return 2;
  }
  try {
    kiv::db::Database db(argv[1]);
    kiv::report::PackageExporter exporter(db);
    const kiv::report::PackageExportResult r = exporter.exportPackage({argv[2], argv[3], argc > 4 ? argv[4] : ""});
    std::printf("ok %s\npath %s\nfiles %lld\nbytes %lld\n", r.ok ? "true" : "false", r.path.c_str(),
                static_cast<long long>(r.fileCount), static_cast<long long>(r.totalBytes));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_rss_kib %ld\n", usage.ru_maxrss);
  return 0;
}

const kivtool::Registration kRegistration("export-package", "export a project package; prints peak memory", run);

}  // namespace
