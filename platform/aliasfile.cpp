#include "platform/aliasfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/serveraddress.h"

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

bool IsSectionLine(QStringView trimmed) { return trimmed.startsWith(QLatin1Char('[')); }

// The names met so far, to tell a repeated name (in any case) at the same cost
// however many there are: a flat table of the case-folded names' hashes beside
// the names, compared only where hashes meet. A table of small slots keeps a
// large alias file's lookups within the processor's caches, where a set of
// folded name strings would not.
class TNameSet {
 public:
  explicit TNameSet(qsizetype expected)
      : slots_(std::bit_ceil(static_cast<size_t>(std::max<qsizetype>(expected, 4)) * 2)) {}

  // Adds the name; false when a name equal to it without regard to case is there.
  bool Insert(const QString& name) {
    const size_t hash = HashOf(name);
    TSlot& slot = slots_[SlotOf(name, hash)];
    if (!slot.name.isNull()) return false;
    slot = {hash, name};
    if (++count_ * 2 > slots_.size()) Grow();
    return true;
  }
  bool Contains(const QString& name) const { return !slots_[SlotOf(name, HashOf(name))].name.isNull(); }

 private:
  struct TSlot {
    size_t hash = 0;
    QString name;  // null for a free slot (a name is never empty)
  };

  static size_t HashOf(const QString& name) { return qHash(name.toCaseFolded(), QHashSeed::globalSeed()); }

  // The slot holding the name, else the free slot where it goes.
  size_t SlotOf(const QString& name, size_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const TSlot& slot = slots_[i];
      if (slot.name.isNull() || (slot.hash == hash && slot.name.compare(name, Qt::CaseInsensitive) == 0))
        return i;
    }
  }

  void Grow() {
    std::vector<TSlot> old(slots_.size() * 2);
    old.swap(slots_);
    for (TSlot& slot : old)
      if (!slot.name.isNull()) slots_[SlotOf(slot.name, slot.hash)] = std::move(slot);
  }

  std::vector<TSlot> slots_;
  size_t count_ = 0;
};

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
    if (forChange) throw EAliasError(QStringLiteral("Cannot read the alias file %1.").arg(fileName), true);
    return text;
  }
  bool inSection = false;
  bool seenSection = false;
  const QString all = QString::fromUtf8(file.readAll());
  // The lines are views into the text: only the names and paths kept are copied.
  const qsizetype lineCount = all.count(QLatin1Char('\n')) + 1;
  TNameSet seen(lineCount);
  text.entries.reserve(static_cast<size_t>(lineCount));
  for (qsizetype start = 0; start < all.size();) {
    qsizetype end = all.indexOf(QLatin1Char('\n'), start);
    if (end < 0) end = all.size();
    QStringView line = QStringView(all).mid(start, end - start);
    start = end + 1;
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    const QStringView trimmed = line.trimmed();
    if (IsSectionLine(trimmed)) {
      inSection = trimmed.compare(QLatin1String(kSection), Qt::CaseInsensitive) == 0;
      if (inSection) {
        seenSection = true;
        continue;
      }
    }
    if (!inSection) {
      (seenSection ? text.after : text.before) << line.toString();
      continue;
    }
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1Char(';')))
      continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    const QString name = line.left(eq).trimmed().toString();
    const QString path = line.mid(eq + 1).toString();
    if (!TAliasFile::IsValidAliasName(name) || !TAliasFile::IsValidAliasPath(path)) continue;
    if (seen.Insert(name)) text.entries.push_back({name, path});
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
    throw EAliasError(QStringLiteral("Cannot write the alias file %1.").arg(fileName), true);
}

// Serialises the read-modify-write of one file between programs: an advisory
// lock on "<file>.lock", which the kernel frees when its holder dies, so no lock
// is ever stale. The lock file stays (removing it would let two writers lock two
// different files). A writer holds it for one read and one write of the file.
class TFileLock {
 public:
  explicit TFileLock(const QString& fileName) {
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    const QByteArray lockName = QFile::encodeName(fileName + QStringLiteral(".lock"));
    fd_ = open(lockName.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0)
      throw EAliasError(QStringLiteral("Cannot lock the alias file %1: %2.")
                            .arg(fileName, QString::fromLocal8Bit(strerror(errno))),
                        true);
    // Polled rather than blocking, so that the wait has its bound; the short
    // sleep keeps waiting writers from being passed over for long.
    QElapsedTimer waited;
    waited.start();
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) Fail(fileName);
      if (waited.elapsed() >= kAliasLockWaitMs) {
        close(fd_);
        throw EAliasError(QStringLiteral("The alias file %1 is locked by another program.").arg(fileName));
      }
      QThread::msleep(2 + static_cast<unsigned long>(waited.elapsed() % 7));
    }
  }
  ~TFileLock() { close(fd_); }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

 private:
  [[noreturn]] void Fail(const QString& fileName) {
    const QString reason = QString::fromLocal8Bit(strerror(errno));
    close(fd_);
    throw EAliasError(QStringLiteral("Cannot lock the alias file %1: %2.").arg(fileName, reason), true);
  }

  int fd_ = -1;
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
  const std::vector<TEntry> user = ReadEntries(user_file_);
  TNameSet userNames(static_cast<qsizetype>(user.size()));
  for (const TEntry& e : user) {
    userNames.Insert(e.name);
    result.push_back({e.name, e.path, TAliasScope::User});
  }
  for (const TEntry& e : ReadEntries(machine_file_))
    if (user.empty() || !userNames.Contains(e.name)) result.push_back({e.name, e.path, TAliasScope::Machine});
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

TAliasKind TAlias::Kind() const { return TAliasFile::KindOfPath(path); }

TAliasKind TAliasFile::KindOfPath(const QString& path) {
  return TServerAddress::IsServerText(path) ? TAliasKind::Server : TAliasKind::Folder;
}

void TAliasFile::SetAlias(const QString& name, const QString& path, TAliasScope scope) {
  if (const QString problem = AliasNameProblem(name); !problem.isEmpty())
    throw EAliasError(QStringLiteral("Invalid alias name \"%1\": %2.").arg(PrintableText(name), problem));
  if (!IsValidAliasPath(path))
    throw EAliasError(QStringLiteral("Invalid directory for the alias '%1'.").arg(name));
  if (QString reason;
      KindOfPath(path) == TAliasKind::Server && !TServerAddress::Parse(path, nullptr, &reason))
    throw EAliasError(QStringLiteral("Invalid server address for the alias '%1': %2").arg(name, reason));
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

bool TAliasFile::IsValidAliasName(const QString& name) { return AliasNameProblem(name).isEmpty(); }

QString TAliasFile::AliasNameProblem(const QString& name) {
  if (name.isEmpty()) return QStringLiteral("it is empty");
  if (name.trimmed() != name) return QStringLiteral("it begins or ends with a blank");
  // The file reads a line that starts so as a comment.
  if (name.startsWith(QLatin1Char('#')) || name.startsWith(QLatin1Char(';')))
    return QStringLiteral("it begins with '%1', which starts a comment in the alias file").arg(name.front());
  for (QChar c : name) {
    if (c.category() == QChar::Other_Control)
      return QStringLiteral("it holds the control character %1").arg(PrintableText(QString(c)));
    switch (c.unicode()) {
      case ':':
      case '\\':
      case '/':
      case '=':
      case '[':
      case ']':
        return QStringLiteral("it holds '%1' (an alias name holds none of : \\ / = [ ])").arg(c);
      default:
        break;
    }
  }
  return {};
}

QString TAliasFile::PrintableText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c.category() == QChar::Other_Control)
      out += QStringLiteral("\\x") +
             QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

bool TAliasFile::IsValidAliasPath(const QString& path) {
  if (path.isEmpty()) return false;
  return std::none_of(path.begin(), path.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

}  // namespace nv
