/*
 * Takes from this process the rights to write, create and remove files, then gives them back for
 * what lies outside the kept-out folders. Landlock rules can only allow, so ForbidWritesBelow
 * walks the tree from the root, and AllowAllBut adds a rule for each entry, going down only where
 * a kept-out folder lies below. The rules must be in place before the ruleset is enforced, since
 * enforcement cannot be undone.
 */
#include "e2e/tests/writeguard.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace e2e {

namespace {

// The kernel rejects a rule that gives folder-only rights, such as making files, to a plain file;
// hence the smaller set.
constexpr __u64 kFileRights = LANDLOCK_ACCESS_FS_WRITE_FILE;
constexpr __u64 kFolderRights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                                LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                                LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                                LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;

bool Allow(int ruleset, const QString& path, bool folder) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
  if (fd < 0) return true;  // gone meanwhile: nothing to allow
  landlock_path_beneath_attr rule{};
  rule.allowed_access = folder ? kFolderRights : kFileRights;
  rule.parent_fd = fd;
  const long done = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
  ::close(fd);
  return done == 0;
}

// Whether path is one of keepOut or lies above one of them.
bool Holds(const QString& path, const QStringList& keepOut, bool* exact) {
  *exact = false;
  for (const QString& k : keepOut) {
    if (k == path) *exact = true;
    // The added slash keeps siblings apart: with /tmp/s/home kept out, /tmp/s matches but
    // /tmp/s/ho does not. The root already ends in one.
    if (k == path || k.startsWith(path == QLatin1String("/") ? path : path + QLatin1Char('/'))) return true;
  }
  return false;
}

// Allows every entry below folder, descending into those that hold a kept-out folder.
bool AllowAllBut(int ruleset, const QString& folder, const QStringList& keepOut) {
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    const QString path = entry.absoluteFilePath();
    bool exact = false;
    if (Holds(path, keepOut, &exact)) {
      // A rule covers the whole tree beneath its folder, so a folder above a kept-out one gets
      // none itself, only its other entries do.
      if (!exact && !AllowAllBut(ruleset, path, keepOut)) return false;
    } else if (!Allow(ruleset, path, entry.isDir() && !entry.isSymLink())) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ForbidWritesBelow(const QStringList& keepOut, QString* reason) {
  QStringList folders;
  // The walk compares paths as text, so links in the given paths must be resolved first.
  for (const QString& k : keepOut) folders << QDir(k).canonicalPath();
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = kFolderRights;
  const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0) {
    *reason =
        QStringLiteral("no file-system guard in this kernel: ") + QString::fromUtf8(std::strerror(errno));
    return false;
  }
  const bool allowed = AllowAllBut(ruleset, QStringLiteral("/"), folders);
  // An unprivileged process may enforce a ruleset only after no_new_privs is set, so the order
  // matters.
  const bool restricted = allowed && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                          syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  if (!restricted)
    *reason = QStringLiteral("the guard could not be set: ") + QString::fromUtf8(std::strerror(errno));
  ::close(ruleset);
  return restricted;
}

}  // namespace e2e
