// The export table and its registration.
//
// Each subsystem adds one row per JavaScript function to kExportTable (in
// registration order) and one name to kApiNames (in kernelInfo's order);
// rows present keep the relative order of the complete table.
#include "addon/exports.h"

#include <string>

#include "addon/binding.h"
#include "addon/callbacks.h"

namespace kiv_napi {

// Registration order: BuildExports walks this array front to back, so a failure stops at the
// failing row and leaves every earlier row exported. The first field is the JavaScript name, which
// need not match the callback: gaussForward registers the same CrsForward callback as crsForward,
// and distillationStats runs DistillationStatsJson. Nothing checks this table against kApiNames,
// so a row added here without its name there exports a function that kernelInfo does not list.
const ExportEntry kExportTable[] = {
    {"crsForward", CrsForward},
    {"crsInverse", CrsInverse},
    {"gaussForward", CrsForward},
    {"importFile", ImportFile},
    {"importFileJson", ImportFileJson},
    {"polygonArea", PolygonArea},
    {"douglasPeucker", DouglasPeucker},
    {"dbOpen", DbOpen},
    {"dbQuery", DbQuery},
    {"dbExec", DbExec},
    {"dbExecScript", DbExecScript},
    {"dbClose", DbClose},
    {"dbCount", DbCount},
    {"reportText", ReportText},
    {"reportDataJson", ReportDataJson},
    {"reportTextFromData", ReportTextFromData},
    {"cubicGridJson", CubicGridJson},
    {"cubicSectionJson", CubicSectionJson},
    {"profileJson", ProfileJson},
    {"qualityCheckJson", QualityCheckJson},
    {"trajectoryCreate", TrajectoryCreate},
    {"trajectoryShouldSample", TrajectoryShouldSample},
    {"trajectoryRecordSample", TrajectoryRecordSample},
    {"trajectoryProcessPoint", TrajectoryProcessPoint},
    {"trajectoryStatistics", TrajectoryStatistics},
    {"trajectorySimplify", TrajectorySimplify},
    {"trajectoryRecoveryList", TrajectoryRecoveryList},
    {"trajectoryRecover", TrajectoryRecover},
    {"photoListJson", PhotoListJson},
    {"photoListByPointJson", PhotoListByPointJson},
    {"photoMissingJson", PhotoMissingJson},
    {"photoIndexCsv", PhotoIndexCsv},
    {"photoMarkWatermarked", PhotoMarkWatermarked},
    {"photoAddJson", PhotoAddJson},
    {"drawCreatePointJson", DrawCreatePointJson},
    {"drawListFeaturesJson", DrawListFeaturesJson},
    {"offlineListJson", OfflineListJson},
    {"offlineValidateJson", OfflineValidateJson},
    {"offlineReadJson", OfflineReadJson},
    {"offlineDeleteJson", OfflineDeleteJson},
    {"privacySanitizeJson", PrivacySanitizeJson},
    {"policyEvaluateJson", PolicyEvaluateJson},
    {"policyEvaluatePlanJson", PolicyEvaluatePlanJson},
    {"menuTemplateJson", MenuTemplateJson},
    {"solveFourParamJson", SolveFourParamJson},
    {"geometryDistance", GeometryDistance},
    {"geometryBearing", GeometryBearing},
    {"geometryPolylineLength", GeometryPolylineLength},
    {"geometryBufferLine", GeometryBufferLine},
    {"geometryPointInPolygon", GeometryPointInPolygon},
    {"crsCalculateAccuracyJson", CrsCalculateAccuracyJson},
    {"crsWgsToGcj", CrsWgsToGcj},
    {"memoryStoreCreate", MemoryStoreCreate},
    {"memoryStoreList", MemoryStoreList},
    {"memoryStoreGet", MemoryStoreGet},
    {"memoryStoreUpsert", MemoryStoreUpsert},
    {"memoryStoreRecordSample", MemoryStoreRecordSample},
    {"memoryStoreSetEnabled", MemoryStoreSetEnabled},
    {"memoryStoreRemove", MemoryStoreRemove},
    {"memoryStoreClearScope", MemoryStoreClearScope},
    {"memoryStoreExportAll", MemoryStoreExportAll},
    {"learningEngineCreate", LearningEngineCreate},
    {"learningObserve", LearningObserve},
    {"learningListCandidates", LearningListCandidates},
    {"learningPromote", LearningPromote},
    {"learningReject", LearningReject},
    {"learningRecall", LearningRecall},
    {"intentParseJson", IntentParseJson},
    {"plannerPlanJson", PlannerPlanJson},
    {"hashInputText", HashInputText},
    {"distillationCreate", DistillationCreate},
    {"distillationRecallPlan", DistillationRecallPlan},
    {"distillationMarkOnlineUsed", DistillationMarkOnlineUsed},
    {"distillationRecordOutcome", DistillationRecordOutcome},
    {"distillationStats", DistillationStatsJson},
    {"benchCrsForward", BenchCrsForward},
    {"benchDbQuery", BenchDbQuery},
    {"kernelInfo", KernelInfo},
};
// Taken here, where the array's bound is known: the header declares kExportTable without a size,
// so other files cannot apply std::size to it and read this constant instead.
const std::size_t kExportCount = std::size(kExportTable);

// The same names as kExportTable, in the order kernelInfo reports them, which differs from
// registration order (importFileJson is last here, fifth there). Each entry is only text: nothing
// looks a callback up through this list, so a name here that is missing from kExportTable is still
// reported.
const char* const kApiNames[] = {
    "crsForward",
    "crsInverse",
    "gaussForward",
    "importFile",
    "polygonArea",
    "douglasPeucker",
    "dbOpen",
    "dbQuery",
    "dbExec",
    "dbExecScript",
    "dbClose",
    "cubicGridJson",
    "cubicSectionJson",
    "profileJson",
    "qualityCheckJson",
    "trajectoryCreate",
    "trajectoryShouldSample",
    "trajectoryRecordSample",
    "trajectoryProcessPoint",
    "trajectoryStatistics",
    "trajectorySimplify",
    "trajectoryRecoveryList",
    "trajectoryRecover",
    "photoListJson",
    "photoListByPointJson",
    "photoMissingJson",
    "photoIndexCsv",
    "photoMarkWatermarked",
    "photoAddJson",
    "drawCreatePointJson",
    "drawListFeaturesJson",
    "privacySanitizeJson",
    "policyEvaluateJson",
    "policyEvaluatePlanJson",
    "menuTemplateJson",
    "solveFourParamJson",
    "geometryDistance",
    "geometryBearing",
    "geometryPolylineLength",
    "geometryBufferLine",
    "geometryPointInPolygon",
    "crsCalculateAccuracyJson",
    "crsWgsToGcj",
    "memoryStoreCreate",
    "memoryStoreList",
    "memoryStoreGet",
    "memoryStoreUpsert",
    "memoryStoreRecordSample",
    "memoryStoreSetEnabled",
    "memoryStoreRemove",
    "memoryStoreClearScope",
    "memoryStoreExportAll",
    "learningEngineCreate",
    "learningObserve",
    "learningListCandidates",
    "learningPromote",
    "learningReject",
    "learningRecall",
    "intentParseJson",
    "plannerPlanJson",
    "hashInputText",
    "distillationCreate",
    "distillationRecallPlan",
    "distillationMarkOnlineUsed",
    "distillationRecordOutcome",
    "distillationStats",
    "offlineListJson",
    "offlineValidateJson",
    "offlineReadJson",
    "offlineDeleteJson",
    "dbCount",
    "reportText",
    "reportDataJson",
    "reportTextFromData",
    "benchCrsForward",
    "benchDbQuery",
    "kernelInfo",
    "importFileJson",
};
// Counted here for the same reason as kExportCount: other files see only an unsized declaration.
const std::size_t kApiNameCount = std::size(kApiNames);

// Creates the function under `name` with no callback data, so the callback receives nothing from
// the function object itself. NAPI_AUTO_LENGTH makes Node-API read the name up to its terminating
// NUL. The function is then stored on exports under the same name. Each status goes to check with
// a label naming both the step and the function, so a creation failure can be told from an export
// failure.
void exportFunction(napi_env env, napi_value exports, const char* name, napi_callback callback) {
  // Every call goes through the host-function table, whose entries stay null until
  // resolveNapiBindings has filled it; the module entry calls that first, and any other caller
  // must do the same.
  const NapiBindings& t = bindings();
  napi_value fn = nullptr;
  check(env, t.napi_create_function(env, name, NAPI_AUTO_LENGTH, callback, nullptr, &fn),
        std::string("创建 ") + name);
  check(env, t.napi_set_named_property(env, exports, name, fn), std::string("导出 ") + name);
}

// Functions are exported in table order and `binding` last; when a step fails and check raises it,
// the rows before it stay on exports and `binding` is not set.
napi_value BuildExports(napi_env env, napi_value exports, const char* mode) {
  for (std::size_t i = 0; i < kExportCount; ++i) {
    exportFunction(env, exports, kExportTable[i].name, kExportTable[i].callback);
  }
  napi_value modeValue = nullptr;
  // mode is read as NUL-terminated text; the module entry passes "dynamic".
  check(env, bindings().napi_create_string_utf8(env, mode, NAPI_AUTO_LENGTH, &modeValue), "napi_create_string_utf8");
  check(env, bindings().napi_set_named_property(env, exports, "binding", modeValue), "导出 binding");
  // The same object that came in, now carrying the functions and binding, so registerModule can
  // return it unchanged.
  return exports;
}

}  // namespace kiv_napi
