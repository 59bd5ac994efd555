// JavaScript face of the offline tile packages: offlineListJson,
// offlineValidateJson, offlineReadJson and offlineDeleteJson. Each call
// builds its own manager on the registry path, so it sees the file as it is
// now, and drops it when the call ends.
//
// offlineReadJson gives the tile's bytes as standard base64 in `data`, with
// "encoding": "base64" after `contentType`: a JavaScript string made from
// the raw bytes would not survive the host's UTF-8 conversion (every PNG
// signature holds bytes that are not UTF-8), while Buffer.from(data,
// 'base64') gives them back exactly.
#include <optional>
#include <string>
#include <vector>

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "core/base64.h"
#include "core/json.h"
#include "exchange/offline_tile_manager.h"

namespace kiv_napi {

using kiv::json::Value;
using kiv::offline_tiles::OfflineTileManager;

napi_value OfflineListJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 1);
    requireArgs(args, 1, "offlineListJson(registryPath) 需要 1 个字符串参数");
    const OfflineTileManager manager(getString(env, args[0], "registryPath"));
    std::vector<Value> list;
    list.reserve(manager.packages.size());
    for (const auto& package : manager.packages) list.push_back(kiv::offline_tiles::toJson(package));
    return createString(env, Value::array(std::move(list)).dump());
  });
}

napi_value OfflineValidateJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 2);
    requireArgs(args, 2, "offlineValidateJson(registryPath, packageId) 需要 2 个参数");
    const OfflineTileManager manager(getString(env, args[0], "registryPath"));
    const std::string packageId = getString(env, args[1], "packageId");
    const kiv::offline_tiles::PackageValidation result = manager.validatePackage(packageId);
    std::vector<Value::Member> members{{"valid", Value::boolean(result.valid)},
                                       {"expected", Value::string(result.expected)}};
    if (result.actual) members.emplace_back("actual", Value::string(*result.actual));
    return createString(env, Value::object(std::move(members)).dump());
  });
}

napi_value OfflineReadJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 5);
    requireArgs(args, 5, "offlineReadJson(registryPath, packageId, z, x, y) 需要 5 个参数");
    const OfflineTileManager manager(getString(env, args[0], "registryPath"));
    // y, x, z, then the id: the first wrong one in this order is reported.
    const double y = getDouble(env, args[4], "y");
    const double x = getDouble(env, args[3], "x");
    const double z = getDouble(env, args[2], "z");
    const std::string packageId = getString(env, args[1], "packageId");
    const std::optional<kiv::offline_tiles::TileContent> tile = manager.readTile(packageId, z, x, y);
    if (!tile) return createNull(env);
    const Value result = Value::object({{"data", Value::string(kiv::base64Encode(tile->data))},
                                        {"contentType", Value::string(tile->contentType)},
                                        {"encoding", Value::string("base64")}});
    return createString(env, result.dump());
  });
}

napi_value OfflineDeleteJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 2);
    requireArgs(args, 2, "offlineDeleteJson(registryPath, packageId) 需要 2 个参数");
    OfflineTileManager manager(getString(env, args[0], "registryPath"));
    const std::string packageId = getString(env, args[1], "packageId");
    return createBoolean(env, manager.deletePackage(packageId));
  });
}

}  // namespace kiv_napi
