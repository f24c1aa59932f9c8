/*
 * Compares type names, joins library paths and shows the error boxes for the loader templates.
 */
#include "framework/objectsloader.h"

#include <algorithm>

#include "syslib/hostservices.h"

namespace nv::loader_detail {

namespace {
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void ShowError(const std::string& text) { Host().MessageBox(text, Host().ApplicationTitle(), mkError, true); }
}  // namespace

bool SameText(const std::string& a, const std::string& b) {
  // Given both end iterators, std::equal also compares lengths, so "abc" and "abcd" differ and
  // nothing is read past the shorter text.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // An empty folder gets no '/', which would turn a relative name into a path under the root.
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

void ReportUnknownType(const std::string& typeName) {
  ShowError("Cannot find the library for \"" + typeName + "\" object");
}

void ReportDuplicateType(const std::string& typeName, const std::string& library,
                         const std::string& loadedFrom) {
  ShowError("The library \"" + library + "\" is not loaded: the type \"" + typeName +
            "\" is already loaded from \"" + loadedFrom + "\"");
}

}  // namespace nv::loader_detail
