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
const char kNetworkSection[] = "[Network]";
const char kNetDirKey[] = "NetDir";

QString EnvPath(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

struct TEntry {
  QString name;
  QString path;
};

// One alias file as read for a change: its alias entries, and the lines outside
// [Aliases] (before and after that section), which a write keeps as they were.
struct TFileText {
  std::vector<TEntry> entries;
  QStringList before;
  QStringList after;
};

bool IsSectionLine(const QString& trimmed) { return trimmed.startsWith(QLatin1Char('[')); }

// Reads one file; a missing file has no entries. Comments and malformed lines
// inside [Aliases] are skipped, the other sections are kept line by line. A file
// that exists but cannot be read throws for a change (writing over it would lose
// it) and reads as empty otherwise.
TFileText ReadFileText(const QString& fileName, bool forChange) {
  TFileText text;
  if (fileName.isEmpty()) return text;
  QFile file(fileName);
  if (!file.exists()) return text;
  if (!file.open(QIODevice::ReadOnly)) {
    if (forChange) throw EAliasError(QStringLiteral("Cannot read the alias file %1.").arg(fileName));
    return text;
  }
  bool inSection = false;
  bool seenSection = false;
  QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  for (QString line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    const QString trimmed = line.trimmed();
    if (IsSectionLine(trimmed)) {
      inSection = trimmed.compare(QLatin1String(kSection), Qt::CaseInsensitive) == 0;
      if (inSection) {
        seenSection = true;
        continue;
      }
    }
    if (!inSection) {
      (seenSection ? text.after : text.before) << line;
      continue;
    }
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1Char(';')))
      continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    const QString name = line.left(eq).trimmed();
    const QString path = line.mid(eq + 1);
    if (!TAliasFile::IsValidAliasName(name) || !TAliasFile::IsValidAliasPath(path)) continue;
    const bool duplicate = std::any_of(text.entries.begin(), text.entries.end(), [&](const TEntry& e) {
      return e.name.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (!duplicate) text.entries.push_back({name, path});
  }
  return text;
}

std::vector<TEntry> ReadEntries(const QString& fileName) { return ReadFileText(fileName, false).entries; }

// Replaces the file atomically: written beside it, then renamed over it.
void WriteFileText(const QString& fileName, const TFileText& text) {
  QString out;
  if (text.before.isEmpty() && text.after.isEmpty())
    out = QStringLiteral("# Database aliases of the Norv Data Processor suite: name=directory\n");
  for (const QString& line : text.before) out += line + QLatin1Char('\n');
  out += QLatin1String(kSection) + QLatin1Char('\n');
  for (const TEntry& e : text.entries) out += e.name + QLatin1Char('=') + e.path + QLatin1Char('\n');
  for (const QString& line : text.after) out += line + QLatin1Char('\n');
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(out.toUtf8()) < 0 || !file.commit())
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
  TFileText text = ReadFileText(fileName, true);
  auto it = std::find_if(text.entries.begin(), text.entries.end(),
                         [&](const TEntry& e) { return e.name.compare(name, Qt::CaseInsensitive) == 0; });
  if (it != text.entries.end())
    it->path = path;
  else
    text.entries.push_back({name, path});
  WriteFileText(fileName, text);
}

bool TAliasFile::RemoveAlias(const QString& name, TAliasScope scope) {
  const QString fileName = FileOf(scope);
  if (fileName.isEmpty()) return false;
  TFileLock lock(fileName);
  TFileText text = ReadFileText(fileName, true);
  auto it = std::find_if(text.entries.begin(), text.entries.end(),
                         [&](const TEntry& e) { return e.name.compare(name, Qt::CaseInsensitive) == 0; });
  if (it == text.entries.end()) return false;
  text.entries.erase(it);
  WriteFileText(fileName, text);
  return true;
}

void TAliasFile::SetNetworkDirectory(const QString& directory, TAliasScope scope) {
  if (!IsValidAliasPath(directory)) throw EAliasError(QStringLiteral("Invalid network directory."));
  const QString fileName = FileOf(scope);
  if (fileName.isEmpty() || !QFileInfo::exists(fileName))
    throw EAliasError(QStringLiteral("The alias file %1 does not exist.").arg(fileName));
  TFileLock lock(fileName);
  TFileText text = ReadFileText(fileName, true);
  const QString entry = QLatin1String(kNetDirKey) + QLatin1Char('=') + directory;
  // The entry goes into its own section after [Aliases]; an earlier one is replaced.
  for (QStringList* lines : {&text.before, &text.after}) {
    bool inNetwork = false;
    for (QString& line : *lines) {
      const QString trimmed = line.trimmed();
      if (IsSectionLine(trimmed)) {
        inNetwork = trimmed.compare(QLatin1String(kNetworkSection), Qt::CaseInsensitive) == 0;
      } else if (inNetwork && trimmed.section(QLatin1Char('='), 0, 0)
                                      .trimmed()
                                      .compare(QLatin1String(kNetDirKey), Qt::CaseInsensitive) == 0) {
        line = entry;
        WriteFileText(fileName, text);
        return;
      }
    }
  }
  text.after << QLatin1String(kNetworkSection) << entry;
  WriteFileText(fileName, text);
}

QString TAliasFile::NetworkDirectory(TAliasScope scope) const {
  const TFileText text = ReadFileText(FileOf(scope), false);
  for (const QStringList* lines : {&text.before, &text.after}) {
    bool inNetwork = false;
    for (const QString& line : *lines) {
      const QString trimmed = line.trimmed();
      if (IsSectionLine(trimmed))
        inNetwork = trimmed.compare(QLatin1String(kNetworkSection), Qt::CaseInsensitive) == 0;
      else if (inNetwork && trimmed.section(QLatin1Char('='), 0, 0)
                                    .trimmed()
                                    .compare(QLatin1String(kNetDirKey), Qt::CaseInsensitive) == 0)
        return line.mid(line.indexOf(QLatin1Char('=')) + 1);
    }
  }
  return {};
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
