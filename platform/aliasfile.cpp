#include "platform/aliasfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

namespace nv {

namespace {

const char kRelativePath[] = "/Zentrik/aliases.conf";
const char kSection[] = "[Aliases]";

QString EnvPath(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

struct TEntry {
  QString name;
  QString path;
};

// Reads the entries of one file in file order; a missing file has none. Lines
// outside [Aliases], comments and malformed lines are skipped.
std::vector<TEntry> ReadEntries(const QString& fileName) {
  std::vector<TEntry> entries;
  if (fileName.isEmpty()) return entries;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return entries;
  bool inSection = false;
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  for (QString line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1Char(';')))
      continue;
    if (trimmed.startsWith(QLatin1Char('['))) {
      inSection = trimmed.compare(QLatin1String(kSection), Qt::CaseInsensitive) == 0;
      continue;
    }
    if (!inSection) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    const QString name = line.left(eq).trimmed();
    const QString path = line.mid(eq + 1);
    if (!TAliasFile::IsValidAliasName(name) || !TAliasFile::IsValidAliasPath(path)) continue;
    const bool duplicate = std::any_of(entries.begin(), entries.end(), [&](const TEntry& e) {
      return e.name.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (!duplicate) entries.push_back({name, path});
  }
  return entries;
}

void WriteEntries(const QString& fileName, const std::vector<TEntry>& entries) {
  QString text = QStringLiteral("# Database aliases of the Norv Data Processor suite: name=directory\n");
  text += QLatin1String(kSection) + QLatin1Char('\n');
  for (const TEntry& e : entries) text += e.name + QLatin1Char('=') + e.path + QLatin1Char('\n');
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
    throw EAliasError(QStringLiteral("Cannot write the alias file %1.").arg(fileName));
}

// Serialises the read-modify-write of one file between programs.
class TFileLock {
 public:
  explicit TFileLock(const QString& fileName) : lock_(fileName + QStringLiteral(".lock")) {
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    lock_.setStaleLockTime(10000);
    if (!lock_.tryLock(10000))
      throw EAliasError(QStringLiteral("The alias file %1 is locked by another program.").arg(fileName));
  }

 private:
  QLockFile lock_;
};

}  // namespace

TAliasFile::TAliasFile() {
  QString home = EnvPath("XDG_CONFIG_HOME");
  if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.config");
  user_file_ = home + QLatin1String(kRelativePath);
  QString dirs = EnvPath("XDG_CONFIG_DIRS");
  QString first = dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts).value(0);
  if (first.isEmpty()) first = QStringLiteral("/etc/xdg");
  machine_file_ = first + QLatin1String(kRelativePath);
}

TAliasFile::TAliasFile(QString userFile, QString machineFile)
    : user_file_(std::move(userFile)), machine_file_(std::move(machineFile)) {}

QString TAliasFile::FileOf(TAliasScope scope) const {
  return scope == TAliasScope::User ? user_file_ : machine_file_;
}

std::vector<TAlias> TAliasFile::Aliases() const {
  std::vector<TAlias> result;
  for (const TEntry& e : ReadEntries(user_file_)) result.push_back({e.name, e.path, TAliasScope::User});
  for (const TEntry& e : ReadEntries(machine_file_)) {
    const bool shadowed = std::any_of(result.begin(), result.end(), [&](const TAlias& a) {
      return a.name.compare(e.name, Qt::CaseInsensitive) == 0;
    });
    if (!shadowed) result.push_back({e.name, e.path, TAliasScope::Machine});
  }
  return result;
}

QStringList TAliasFile::AliasNames() const {
  QStringList names;
  for (const TAlias& a : Aliases()) names << a.name;
  return names;
}

bool TAliasFile::Exists(const QString& name) const { return !Path(name).isEmpty(); }

QString TAliasFile::Path(const QString& name) const {
  for (const TAlias& a : Aliases())
    if (a.name.compare(name, Qt::CaseInsensitive) == 0) return a.path;
  return {};
}

void TAliasFile::SetAlias(const QString& name, const QString& path, TAliasScope scope) {
  if (!IsValidAliasName(name)) throw EAliasError(QStringLiteral("Invalid alias name '%1'.").arg(name));
  if (!IsValidAliasPath(path))
    throw EAliasError(QStringLiteral("Invalid directory for the alias '%1'.").arg(name));
  const QString fileName = FileOf(scope);
  if (fileName.isEmpty()) throw EAliasError(QStringLiteral("No alias file for this scope."));
  TFileLock lock(fileName);
  std::vector<TEntry> entries = ReadEntries(fileName);
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const TEntry& e) { return e.name.compare(name, Qt::CaseInsensitive) == 0; });
  if (it != entries.end())
    it->path = path;
  else
    entries.push_back({name, path});
  WriteEntries(fileName, entries);
}

bool TAliasFile::RemoveAlias(const QString& name, TAliasScope scope) {
  const QString fileName = FileOf(scope);
  if (fileName.isEmpty()) return false;
  TFileLock lock(fileName);
  std::vector<TEntry> entries = ReadEntries(fileName);
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const TEntry& e) { return e.name.compare(name, Qt::CaseInsensitive) == 0; });
  if (it == entries.end()) return false;
  entries.erase(it);
  WriteEntries(fileName, entries);
  return true;
}

bool TAliasFile::IsValidAliasName(const QString& name) {
  if (name.isEmpty() || name.trimmed() != name) return false;
  // The file reads a line that starts so as a comment.
  if (name.startsWith(QLatin1Char('#')) || name.startsWith(QLatin1Char(';'))) return false;
  for (QChar c : name) {
    if (c.category() == QChar::Other_Control) return false;
    switch (c.unicode()) {
      case ':':
      case '\\':
      case '/':
      case '=':
      case '[':
      case ']':
        return false;
      default:
        break;
    }
  }
  return true;
}

bool TAliasFile::IsValidAliasPath(const QString& path) {
  if (path.isEmpty()) return false;
  return std::none_of(path.begin(), path.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

}  // namespace nv
