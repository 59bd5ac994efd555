// Declarations of every JavaScript function's callback, one group per
// subsystem. Each callback has the Node-API shape and is defined beside the
// modules it serves (<folder>/*_bindings.cpp, or addon/ for the frame).
#pragma once

#include <node_api.h>

namespace kiv_napi {

// Frame and database functions (addon/).
napi_value KernelInfo(napi_env env, napi_callback_info info);
napi_value DbOpen(napi_env env, napi_callback_info info);
napi_value DbQuery(napi_env env, napi_callback_info info);
napi_value DbExec(napi_env env, napi_callback_info info);
napi_value DbExecScript(napi_env env, napi_callback_info info);
napi_value DbClose(napi_env env, napi_callback_info info);
napi_value DbCount(napi_env env, napi_callback_info info);
napi_value BenchDbQuery(napi_env env, napi_callback_info info);

}  // namespace kiv_napi
