/*
 * Keeps registry-like keys and typed values in two INI files, one for each root. A key becomes a
 * path of nested groups: its parts are encoded, then matched against the stored names without
 * regard to case, and the stored spelling is used from there on. The operations open a new
 * QSettings per call, and those that change something flush it before they report success. Results
 * go to the library error state under the routine's name, except that RegKeyExists leaves that
 * state alone.
 */
#include "platform/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <memory>
#include <optional>

#include "syslib/liberror.h"

namespace nv {

namespace {

const QString kOrganisation = "Zentrik";
const QString kApplication = "Norv Data Processor Advanced";

// An INI file cannot hold an empty group: a key that holds no value keeps this
// entry, a name that no encoded value name can take.
const QString kKeyMarker = "%key";
// The key's unnamed value.
const QString kUnnamedValue = "%default";

// Returns a reference so that SetRegistryFolder can assign through it. An empty text means no
// override.
QString& FolderOverride(TRegRoot root) {
  static QString user;
  static QString machine;
  return root == TRegRoot::CurrentUser ? user : machine;
}

QString SettingsFileIn(const QString& folder) {
  return QDir(folder).filePath(kOrganisation + '/' + kApplication + ".ini");
}

// The file is chosen anew on each call, so a changed folder override applies from the next
// operation on.
std::unique_ptr<QSettings> Open(TRegRoot root) {
  return std::make_unique<QSettings>(RegistryFile(root), QSettings::IniFormat);
}

// Settings treat "/" and "\" as group separators; names keep them (and "%")
// as escapes.
QString EncodeName(const QString& name) {
  // "a/b" becomes "a%2Fb". Escaping "%" as well keeps names apart: a name that is literally "%2F"
  // becomes "%252F" and cannot meet an encoded "/".
  QString out;
  for (const QChar c : name) {
    if (c == '%') {
      out += "%25";
    } else if (c == '/') {
      out += "%2F";
    } else if (c == '\\') {
      out += "%5C";
    } else {
      out += c;
    }
  }
  return out;
}

// A value literally named "%default" is stored as "%25default", so it does not clash with the
// unnamed value.
QString EncodeValueName(const QString& value) { return value.isEmpty() ? kUnnamedValue : EncodeName(value); }

QStringList KeyComponents(const QString& key) {
  QStringList parts;
  // Empty parts are dropped, so leading, trailing and doubled backslashes do not matter: "\A\\B\"
  // gives the parts A and B.
  for (const QString& part : key.split('\\', Qt::SkipEmptyParts)) parts << EncodeName(part);
  return parts;
}

std::optional<QString> FindIgnoringCase(const QStringList& names, const QString& wanted) {
  for (const QString& name : names) {
    if (name.compare(wanted, Qt::CaseInsensitive) == 0) return name;
  }
  return std::nullopt;
}

// The stored group path of a key (matched without regard to case), or none
// when a part of it is missing. The empty key is the root of the file.
std::optional<QString> ResolveKey(QSettings& s, const QString& key) {
  // Walks down one level per part. With "Software/Norv" stored, the key "software\NORV" resolves
  // to "Software/Norv". Each beginGroup is closed again at once, because callers then use full
  // paths from the root of the file.
  QString path;
  for (const QString& part : KeyComponents(key)) {
    s.beginGroup(path);
    const QStringList groups = s.childGroups();
    s.endGroup();
    const auto found = FindIgnoringCase(groups, part);
    if (!found) return std::nullopt;
    path = path.isEmpty() ? *found : path + '/' + *found;
  }
  return path;
}

// The stored name of a value of the key at group path, or none.
std::optional<QString> ResolveValue(QSettings& s, const QString& path, const QString& value) {
  s.beginGroup(path);
  const QStringList keys = s.childKeys();
  s.endGroup();
  // The key marker is among the names searched but cannot match, since a "%" in the wanted name is
  // encoded as "%25".
  return FindIgnoringCase(keys, EncodeValueName(value));
}

QString Join(const QString& path, const QString& name) { return path.isEmpty() ? name : path + '/' + name; }

std::string ValueArgument(const QString& key, const QString& value) {
  return (key + '\\' + value).toStdString();
}

bool Flush(QSettings& s) {
  // setValue and remove change only the settings in memory; sync writes the file, and a failure
  // shows up only in status.
  s.sync();
  return s.status() == QSettings::NoError;
}

// A value read with its type checked. Sets 103, 104 or 105 and gives none on
// failure.
std::optional<QVariant> ReadTyped(const char* routine, TRegRoot root, const QString& key,
                                  const QString& value, QMetaType::Type type) {
  LibErrorEnter(routine);
  auto s = Open(root);
  const auto path = ResolveKey(*s, key);
  if (!path) {
    LibErrorSet(103, routine, key.toStdString());
    return std::nullopt;
  }
  const auto name = ResolveValue(*s, *path, value);
  if (!name) {
    LibErrorSet(104, routine, ValueArgument(key, value));
    return std::nullopt;
  }
  QVariant v = s->value(Join(*path, *name));
  // The INI format marks byte arrays, so they come back as QByteArray and plain text as QString.
  // Reading with ReadRegString what WriteRegBinary stored therefore gives 105.
  if (v.typeId() != type) {
    LibErrorSet(105, routine, ValueArgument(key, value));
    return std::nullopt;
  }
  LibErrorSet(0, routine);
  return v;
}

bool WriteTyped(const char* routine, TRegRoot root, const QString& key, const QString& value,
                const QVariant& data) {
  LibErrorEnter(routine);
  auto s = Open(root);
  const auto path = ResolveKey(*s, key);
  const QFileInfo file(s->fileName());
  // Writing does not create keys: a missing one gives 103 and needs CreateRegKey first, though the
  // empty key resolves to the root. An existing file that cannot be written gives 103 too, while a
  // file that does not exist yet passes.
  if (!path || (file.exists() && !file.isWritable())) {
    LibErrorSet(103, routine, key.toStdString());
    return false;
  }
  const auto name = ResolveValue(*s, *path, value);
  // An existing value keeps its stored spelling. Writing "PATH" when "Path" is there replaces it;
  // otherwise two entries would differ only in case.
  s->setValue(Join(*path, name.value_or(EncodeValueName(value))), data);
  if (!Flush(*s)) {
    LibErrorSet(104, routine, ValueArgument(key, value));
    return false;
  }
  LibErrorSet(0, routine);
  return true;
}

}  // namespace

QString RegistryFile(TRegRoot root) {
  if (const QString& folder = FolderOverride(root); !folder.isEmpty()) return SettingsFileIn(folder);
  if (root == TRegRoot::CurrentUser) {
    const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is treated like an unset one, and ".config" in the home folder is
    // used.
    return SettingsFileIn(QDir::isAbsolutePath(home) ? home : QDir::home().filePath(".config"));
  }
  QStringList dirs;
  for (const QString& dir : qEnvironmentVariable("XDG_CONFIG_DIRS").split(':', Qt::SkipEmptyParts)) {
    if (QDir::isAbsolutePath(dir)) dirs << dir;
  }
  if (dirs.isEmpty()) dirs << "/etc/xdg";
  // The first folder that already has the file wins: with "/a:/b" and the file only in /b, /b is
  // used. When none has it, the path in the first folder is returned, though no file is there yet.
  for (const QString& dir : dirs) {
    if (QFileInfo::exists(SettingsFileIn(dir))) return SettingsFileIn(dir);
  }
  return SettingsFileIn(dirs.first());
}

// An empty folder removes the override.
void SetRegistryFolder(TRegRoot root, const QString& folder) { FolderOverride(root) = folder; }

void CreateRegKey(TRegRoot root, const QString& key) {
  constexpr const char* kRoutine = "CreateRegKey";
  LibErrorEnter(kRoutine);
  auto s = Open(root);
  QString path;
  bool created = false;
  for (const QString& part : KeyComponents(key)) {
    s->beginGroup(path);
    const QStringList groups = s->childGroups();
    s->endGroup();
    const auto found = FindIgnoringCase(groups, part);
    path = Join(path, found.value_or(part));
    if (!found) {
      // Each new level gets its own marker, not just the last, so a parent remains when its subkey
      // is deleted later. Creating A\B\C when only A exists writes markers in A/B and A/B/C.
      s->setValue(Join(path, kKeyMarker), QString());
      created = true;
    }
  }
  // When all parts exist already, nothing is written, so the call succeeds even on a read-only
  // file.
  if (created && !Flush(*s)) {
    LibErrorSet(2, kRoutine, "cannot write " + s->fileName().toStdString());
    return;
  }
  LibErrorSet(0, kRoutine);
}

void DeleteRegKey(TRegRoot root, const QString& key) {
  constexpr const char* kRoutine = "DeleteRegKey";
  LibErrorEnter(kRoutine);
  auto s = Open(root);
  const auto path = ResolveKey(*s, key);
  // The root must be refused here: QSettings::remove with an empty name would clear the whole
  // file.
  if (!path || path->isEmpty()) {
    LibErrorSet(2, kRoutine, "the key does not exist");
    return;
  }
  s->beginGroup(*path);
  // Checked because remove takes a group with everything below it.
  const bool hasSubkeys = !s->childGroups().isEmpty();
  s->endGroup();
  if (hasSubkeys) {
    LibErrorSet(2, kRoutine, "the key has subkeys");
    return;
  }
  s->remove(*path);
  if (!Flush(*s)) {
    LibErrorSet(2, kRoutine, "cannot write " + s->fileName().toStdString());
    return;
  }
  LibErrorSet(0, kRoutine);
}

bool RegValueExists(TRegRoot root, const QString& key, const QString& value) {
  constexpr const char* kRoutine = "RegValueExists";
  LibErrorEnter(kRoutine);
  auto s = Open(root);
  const auto path = ResolveKey(*s, key);
  if (!path) {
    LibErrorSet(103, kRoutine, key.toStdString());
    return false;
  }
  // Code 0 means that the key was found, whether or not the value was; a false result with code
  // 103 means that the key is missing.
  const bool exists = ResolveValue(*s, *path, value).has_value();
  LibErrorSet(0, kRoutine);
  return exists;
}

void DeleteRegValue(TRegRoot root, const QString& key, const QString& value) {
  constexpr const char* kRoutine = "DeleteRegValue";
  LibErrorEnter(kRoutine);
  auto s = Open(root);
  const auto path = ResolveKey(*s, key);
  if (!path) {
    LibErrorSet(103, kRoutine, key.toStdString());
    return;
  }
  const auto name = ResolveValue(*s, *path, value);
  if (!name) {
    LibErrorSet(104, kRoutine, ValueArgument(key, value));
    return;
  }
  // Removing the last value must not remove the key itself.
  s->setValue(Join(*path, kKeyMarker), QString());
  s->remove(Join(*path, *name));
  if (!Flush(*s)) {
    LibErrorSet(104, kRoutine, ValueArgument(key, value));
    return;
  }
  LibErrorSet(0, kRoutine);
}

QString ReadRegString(TRegRoot root, const QString& key, const QString& value, const QString& defaultText) {
  // A missing key, a missing value and a value of another type all give defaultText; only the
  // error state tells them apart.
  const auto v = ReadTyped("ReadRegString", root, key, value, QMetaType::QString);
  return v ? v->toString() : defaultText;
}

bool WriteRegString(TRegRoot root, const QString& key, const QString& value, const QString& text) {
  return WriteTyped("WriteRegString", root, key, value, text);
}

QByteArray ReadRegBinary(TRegRoot root, const QString& key, const QString& value) {
  const auto v = ReadTyped("ReadRegBinary", root, key, value, QMetaType::QByteArray);
  // An empty result can also be a stored empty array, so the error code decides: 0 means that it
  // was read.
  return v ? v->toByteArray() : QByteArray();
}

bool WriteRegBinary(TRegRoot root, const QString& key, const QString& value, const QByteArray& data) {
  return WriteTyped("WriteRegBinary", root, key, value, data);
}

bool RegKeyExists(TRegRoot root, const QString& key) {
  auto s = Open(root);
  return ResolveKey(*s, key).has_value();
}

}  // namespace nv
