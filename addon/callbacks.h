// Declarations of every JavaScript function's callback, one group per
// subsystem. Each callback has the Node-API shape and is defined beside the
// modules it serves (<folder>/*_bindings.cpp, or addon/ for the frame).
#pragma once

#include <node_api.h>

namespace kiv_napi {

// Frame and database functions (addon/).
napi_value KernelInfo(napi_env env, napi_callback_info info);
// Takes one string path, refuses any path for which kiv::fs::exists is false, and returns the
// external that createDatabaseHandle makes. A directory passes that test and then fails inside
// SQLite's open.
napi_value DbOpen(napi_env env, napi_callback_info info);
// Prepares only the first statement, binds params when they are given and are neither undefined
// nor null, and returns one object per row keyed by column name. A query with no rows gives an
// empty array. Two columns with the same name leave one property, which holds the later column's
// value.
napi_value DbQuery(napi_env env, napi_callback_info info);
// Runs the first statement once and returns { changes, lastInsertRowId }, read while the
// connection is still marked in use. Both are connection-wide SQLite values, so a SELECT reports
// the previous change's figures.
napi_value DbExec(napi_env env, napi_callback_info info);
// Hands the whole text to Database::exec, so every statement in it runs. It takes no params and
// returns only { changes }.
napi_value DbExecScript(napi_env env, napi_callback_info info);
// Returns true for any database handle, including one already closed. If another call holds
// DatabaseInUse, the handle is only marked closed, and the last such call resets the connection.
napi_value DbClose(napi_env env, napi_callback_info info);
// Opens a connection of its own on sqlitePath for this call alone, with no handle involved, after
// refusing a missing file. It returns queryInt's result through createInt64, so a count above 2^53
// comes back rounded.
napi_value DbCount(napi_env env, napi_callback_info info);
// Prepares and binds afresh on every iteration, inside one DatabaseInUse and one timed span.
// rowsPerQuery is the row count of the last iteration. The checksum adds column 0 of each row:
// integers and reals as their value, text as its byte length, and null as 0. With iterations 3 and
// two rows whose column 0 holds 5 and "ab", the checksum is 3 × (5 + 2) = 21.
napi_value BenchDbQuery(napi_env env, napi_callback_info info);

// Geodesy (geo/crs_bindings.cpp). gaussForward is exported with CrsForward.
napi_value CrsForward(napi_env env, napi_callback_info info);
napi_value CrsInverse(napi_env env, napi_callback_info info);
napi_value CrsWgsToGcj(napi_env env, napi_callback_info info);
napi_value BenchCrsForward(napi_env env, napi_callback_info info);
napi_value SolveFourParamJson(napi_env env, napi_callback_info info);
napi_value CrsCalculateAccuracyJson(napi_env env, napi_callback_info info);
// Plane geometry, terrain profile and earthwork volumes (geo/).
napi_value GeometryDistance(napi_env env, napi_callback_info info);
napi_value GeometryBearing(napi_env env, napi_callback_info info);
napi_value GeometryPolylineLength(napi_env env, napi_callback_info info);
napi_value GeometryBufferLine(napi_env env, napi_callback_info info);
napi_value GeometryPointInPolygon(napi_env env, napi_callback_info info);
napi_value PolygonArea(napi_env env, napi_callback_info info);
napi_value DouglasPeucker(napi_env env, napi_callback_info info);
napi_value ProfileJson(napi_env env, napi_callback_info info);
napi_value CubicGridJson(napi_env env, napi_callback_info info);
napi_value CubicSectionJson(napi_env env, napi_callback_info info);

// Quality checks and reports (survey/).
napi_value QualityCheckJson(napi_env env, napi_callback_info info);
napi_value ReportText(napi_env env, napi_callback_info info);
napi_value ReportDataJson(napi_env env, napi_callback_info info);
napi_value ReportTextFromData(napi_env env, napi_callback_info info);

// GPS tracks (field/trajectory_bindings.cpp).
napi_value TrajectoryCreate(napi_env env, napi_callback_info info);
napi_value TrajectoryShouldSample(napi_env env, napi_callback_info info);
napi_value TrajectoryRecordSample(napi_env env, napi_callback_info info);
napi_value TrajectoryProcessPoint(napi_env env, napi_callback_info info);
napi_value TrajectoryStatistics(napi_env env, napi_callback_info info);
napi_value TrajectorySimplify(napi_env env, napi_callback_info info);
napi_value TrajectoryRecoveryList(napi_env env, napi_callback_info info);
napi_value TrajectoryRecover(napi_env env, napi_callback_info info);
// Has the napi_finalize shape (env, data, hint), the form Node-API calls back with when it
// collects an external.
void finalizeTrajectory(napi_env env, void* data, void* hint);

// Photos (field/photo_bindings.cpp).
napi_value PhotoListJson(napi_env env, napi_callback_info info);
napi_value PhotoListByPointJson(napi_env env, napi_callback_info info);
napi_value PhotoMissingJson(napi_env env, napi_callback_info info);
napi_value PhotoIndexCsv(napi_env env, napi_callback_info info);
napi_value PhotoMarkWatermarked(napi_env env, napi_callback_info info);
napi_value PhotoAddJson(napi_env env, napi_callback_info info);

// Annotations (field/draw_bindings.cpp).
napi_value DrawCreatePointJson(napi_env env, napi_callback_info info);
napi_value DrawListFeaturesJson(napi_env env, napi_callback_info info);

// Assistant memory (assistant/memory_bindings.cpp).
napi_value MemoryStoreCreate(napi_env env, napi_callback_info info);
napi_value MemoryStoreList(napi_env env, napi_callback_info info);
napi_value MemoryStoreGet(napi_env env, napi_callback_info info);
napi_value MemoryStoreUpsert(napi_env env, napi_callback_info info);
napi_value MemoryStoreRecordSample(napi_env env, napi_callback_info info);
napi_value MemoryStoreSetEnabled(napi_env env, napi_callback_info info);
napi_value MemoryStoreRemove(napi_env env, napi_callback_info info);
napi_value MemoryStoreClearScope(napi_env env, napi_callback_info info);
napi_value MemoryStoreExportAll(napi_env env, napi_callback_info info);
void finalizeMemoryStore(napi_env env, void* data, void* hint);
// Learning engine (assistant/learning_bindings.cpp).
napi_value LearningEngineCreate(napi_env env, napi_callback_info info);
napi_value LearningObserve(napi_env env, napi_callback_info info);
napi_value LearningListCandidates(napi_env env, napi_callback_info info);
napi_value LearningPromote(napi_env env, napi_callback_info info);
napi_value LearningReject(napi_env env, napi_callback_info info);
napi_value LearningRecall(napi_env env, napi_callback_info info);
void finalizeLearningEngine(napi_env env, void* data, void* hint);
// Distillation engine (assistant/distillation_bindings.cpp).
napi_value DistillationCreate(napi_env env, napi_callback_info info);
napi_value DistillationRecallPlan(napi_env env, napi_callback_info info);
napi_value DistillationMarkOnlineUsed(napi_env env, napi_callback_info info);
napi_value DistillationRecordOutcome(napi_env env, napi_callback_info info);
napi_value DistillationStatsJson(napi_env env, napi_callback_info info);
void finalizeDistillation(napi_env env, void* data, void* hint);
// Privacy filter (assistant/privacy_bindings.cpp).
napi_value PrivacySanitizeJson(napi_env env, napi_callback_info info);

// Assistant planning (assistant/).
napi_value IntentParseJson(napi_env env, napi_callback_info info);
napi_value PlannerPlanJson(napi_env env, napi_callback_info info);
napi_value HashInputText(napi_env env, napi_callback_info info);

// Survey file import (exchange/import_bindings.cpp).
napi_value ImportFile(napi_env env, napi_callback_info info);
napi_value ImportFileJson(napi_env env, napi_callback_info info);
// Offline tile packages (exchange/offline_tiles_bindings.cpp).
napi_value OfflineListJson(napi_env env, napi_callback_info info);
napi_value OfflineValidateJson(napi_env env, napi_callback_info info);
napi_value OfflineReadJson(napi_env env, napi_callback_info info);
napi_value OfflineDeleteJson(napi_env env, napi_callback_info info);

// Policy gate (assistant/ai_policy_bindings.cpp).
napi_value PolicyEvaluateJson(napi_env env, napi_callback_info info);
napi_value PolicyEvaluatePlanJson(napi_env env, napi_callback_info info);

// Application menu (shell/app_menu_bindings.cpp).
napi_value MenuTemplateJson(napi_env env, napi_callback_info info);

}  // namespace kiv_napi
