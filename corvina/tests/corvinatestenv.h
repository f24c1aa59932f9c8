#pragma once
// Temporary settings for the main program's tests: registry scopes, alias
// files and the user's data folder under one temporary folder, and makers of
// the databases the checks meet.
#include <QDir>
#include <QString>
#include <cstdlib>

#include "platform/aliasfile.h"
#include "platform/registry.h"
#include "testsupport/tempdir.h"

namespace corvinatest {

class TempSettings {
 public:
  TempSettings() : aliases(Path("user/aliases.conf"), Path("machine/aliases.conf")) {
    QDir().mkpath(Path("user"));
    QDir().mkpath(Path("machine"));
    QDir().mkpath(Path("data"));
    nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, Path("user"));
    nv::SetRegistryFolder(nv::TRegRoot::LocalMachine, Path("machine"));
    old_data_ = qEnvironmentVariable("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", Path("data").toUtf8());
  }
  ~TempSettings() {
    nv::SetRegistryFolder(nv::TRegRoot::CurrentUser, QString());
    nv::SetRegistryFolder(nv::TRegRoot::LocalMachine, QString());
    qputenv("XDG_DATA_HOME", old_data_.toUtf8());
  }
  TempSettings(const TempSettings&) = delete;
  TempSettings& operator=(const TempSettings&) = delete;

  QString Path(const QString& relative) const { return QString::fromStdString(dir.str()) + "/" + relative; }

  nvtest::TempDir dir;
  nv::TAliasFile aliases;

 private:
  QString old_data_;
};

}  // namespace corvinatest
