// JavaScript face of the quality checks: qualityCheckJson(dbPath, projectId)
// opens the project database for the call, runs the twelve checks and
// returns the findings as compact JSON text ("[]" when there are none).
//
// The path is opened as SQLite opens it: a missing file is created empty and
// the run then fails on its first statement.
#include <cstddef>
#include <string>
#include <vector>

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "core/db.h"
#include "core/json.h"
#include "survey/quality.h"

namespace kiv_napi {

napi_value QualityCheckJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 2);
    requireArgs(args, 2, "qualityCheckJson(dbPath, projectId) 需要 2 个参数");
    const std::string dbPath = getString(env, args[0], "dbPath");
    const std::string projectId = getString(env, args[1], "projectId");

    kiv::db::Database db(dbPath);
    const kiv::quality::QualityCheckService service(db);
    std::vector<kiv::quality::CheckResult> results = service.runCheck(projectId);
    // The array's compact text, written finding by finding: the same bytes
    // as dump() of one array value, without holding every finding twice.
    std::string text = "[";
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (i > 0) text += ',';
      kiv::quality::toJson(std::move(results[i])).dumpTo(text);
    }
    text += ']';
    return createString(env, text);
  });
}

}  // namespace kiv_napi
