#pragma once
#include <QString>
#include <QUrl>
#include <functional>

namespace nv {

// Context help in place of help files: a help file name and a topic number lead
// to installed HTML pages, "<help folder>/<file name without extension, lower
// case>/<topic>.html", or that folder's "index.html" when the topic has no page.

// The installed help: "<our executable's folder>/../share/norv/help".
QString HelpFolder();
// Points HelpFolder elsewhere (tests); an empty folder restores the installed one.
void SetHelpFolder(const QString& folder);

// Opens the page of topic in helpFile ("Corvina.hlp", 6700). When no page is
// installed, an information box says so. Returns whether a page was opened.
bool ShowHelpTopic(const QString& helpFile, int topic);

// What opens a page; by default the desktop's browser. Tests replace it; an
// empty function restores the default.
using THelpOpener = std::function<bool(const QUrl&)>;
void SetHelpOpener(THelpOpener opener);

// The text of the box shown when no page is installed.
inline constexpr const char* kNoHelpText = "No help is installed for this topic.";

}  // namespace nv
