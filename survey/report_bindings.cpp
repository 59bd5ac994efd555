// JavaScript face of the reports:
//   reportText(dbPath, projectId)   the text report, generated now (local time)
//   reportDataJson(dbPath, projectId)  the report data as JSON text, or null
//   reportTextFromData(json)        the text report of report JSON, no time
//
// reportText refuses a path that names nothing ("数据库文件不存在: ") and a
// missing or deleted project ("项目不存在: "); reportDataJson opens the path
// as SQLite does (a missing file is created empty and the first statement
// fails) and answers null for a missing or deleted project.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "core/db.h"
#include "core/fs.h"
#include "survey/report.h"

namespace kiv_napi {

namespace {

struct ProjectArgs {
  std::string dbPath;
  std::string projectId;
};

ProjectArgs projectArgs(napi_env env, napi_callback_info info, const char* usage) {
  const std::vector<napi_value> args = getArgs(env, info, 2);
  requireArgs(args, 2, usage);
  std::string dbPath = getString(env, args[0], "dbPath");
  std::string projectId = getString(env, args[1], "projectId");
  return {std::move(dbPath), std::move(projectId)};
}

}  // namespace

napi_value ReportText(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const ProjectArgs a = projectArgs(env, info, "reportText(dbPath, projectId) 需要 2 个字符串参数");
    if (!kiv::fs::exists(a.dbPath)) throw std::runtime_error("数据库文件不存在: " + a.dbPath);
    kiv::db::Database db(a.dbPath);
    const kiv::report::ReportGenerator generator(db);
    const std::optional<kiv::report::ReportData> data = generator.generateReportData(a.projectId);
    if (!data) throw std::runtime_error("项目不存在: " + a.projectId);
    return createString(env, generator.generateTextReport(*data));
  });
}

napi_value ReportDataJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const ProjectArgs a = projectArgs(env, info, "reportDataJson(dbPath, projectId) 需要 2 个字符串参数");
    kiv::db::Database db(a.dbPath);
    const kiv::report::ReportGenerator generator(db);
    const std::optional<kiv::report::ReportData> data = generator.generateReportData(a.projectId);
    return data ? createString(env, kiv::report::reportDataToJson(*data)) : createNull(env);
  });
}

napi_value ReportTextFromData(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 1);
    requireArgs(args, 1, "reportTextFromData(json) 需要 1 个字符串参数");
    const std::string json = getString(env, args[0], "json");
    return createString(env, kiv::report::reportTextFromJson(json, ""));
  });
}

}  // namespace kiv_napi
