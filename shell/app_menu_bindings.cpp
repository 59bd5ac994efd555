// JavaScript face of the menu template: menuTemplateJson(language) returns
// the template as compact JSON text ("en" for English, anything else for
// Chinese). The binding builds it without callbacks; arguments after the
// first are ignored.
#include <string>
#include <vector>

#include "addon/binding.h"
#include "addon/callbacks.h"
#include "shell/app_menu.h"

namespace kiv_napi {

napi_value MenuTemplateJson(napi_env env, napi_callback_info info) {
  return guardedCall(env, [&] {
    const std::vector<napi_value> args = getArgs(env, info, 1);
    requireArgs(args, 1, "menuTemplateJson(language) 需要 1 个字符串参数");
    const std::string language = getString(env, args[0], "language");
    const auto items = kiv::app_menu::buildAppMenuTemplate(language, kiv::app_menu::AppMenuActions{});
    return createString(env, kiv::app_menu::menuTemplateJsonText(items, false));
  });
}

}  // namespace kiv_napi
