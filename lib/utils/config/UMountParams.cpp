#include "UMountParams.h"

#include "URegExpr.h"
#include "UStrCore.h"
#include "UStrUtils.h"
#include "USysCore.h"

namespace {

// A placeholder with a default the list filled nothing into (group 2: the default).
// "\xC0-\xFF" is "А-я" in Windows-1251, written in bytes so that every build of this
// unit sees the same expression.
const char kLeftoverDefault[] = "(\\$\\{[\\w|\\.|\\:|\\/|\\-]+\\=)([\\w|\xC0-\xFF|\\s|\\.|\\:|\\/|\\-]*)(\\})";
// The placeholder with a default of one name, the name inserted as written.
const char kNamedDefault[] = "(\\$\\{%s\\=)([\\w|\\.|\\:|\\/|\\-]*)(\\})";

}  // namespace

std::vector<TMountParam> ParseMountParams(const std::string& list) {
    std::vector<std::string> items;
    SplitString(list, ";", &items);
    std::vector<TMountParam> params;
    for (const std::string& item : items) {
        size_t eq = item.find('=');
        if (eq == std::string::npos)
            params.push_back({std::string(), std::string()});
        else
            params.push_back({item.substr(0, eq), item.substr(eq + 1)});
    }
    return params;
}

std::string SubstMountParamsText(const std::string& xml, const std::string& list) {
    std::string text = xml;
    if (!list.empty()) {
        const std::vector<TMountParam> params = ParseMountParams(list);
        for (const TMountParam& item : params) {
            // The value of a name is that of its first item, letter case ignored.
            const std::string key = AnsiUpperCase(item.Name);
            const std::string* value = &item.Value;
            for (const TMountParam& p : params)
                if (AnsiUpperCase(p.Name) == key) {
                    value = &p.Value;
                    break;
                }
            text = ReplaceAllNoCase(text, "${" + item.Name + "}", *value);
            text = TRegExpr(Format(kNamedDefault, item.Name.c_str())).Replace(text, *value, false);
        }
    }
    return TRegExpr(kLeftoverDefault).Replace(text, "$2", true);
}
