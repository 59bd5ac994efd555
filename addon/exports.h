// The export table: every JavaScript function of the module, registered in
// one fixed order, and the name list that kernelInfo reports.
#pragma once

#include <node_api.h>

#include <cstddef>

namespace kiv_napi {

struct ExportEntry {
  const char* name;
  napi_callback callback;
};

// Registration order.
extern const ExportEntry kExportTable[];
extern const std::size_t kExportCount;

// The names in kernelInfo's order (not the registration order).
extern const char* const kApiNames[];
extern const std::size_t kApiNameCount;

// Registers one function on exports: napi_create_function ("创建 " + name),
// then napi_set_named_property ("导出 " + name).
void exportFunction(napi_env env, napi_value exports, const char* name, napi_callback callback);

// Registers the whole table, then sets exports.binding = mode ("导出 binding").
napi_value BuildExports(napi_env env, napi_value exports, const char* mode);

}  // namespace kiv_napi
