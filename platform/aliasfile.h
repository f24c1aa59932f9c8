#pragma once
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

namespace nv {

// Where an alias is stored: the user's own file or the machine-wide one that the
// installer writes.
enum class TAliasScope { User, Machine };

// What an alias names: a folder holding the embedded database file, or a
// database on a server (its path is then a server address, see TServerAddress).
enum class TAliasKind { Folder, Server };

struct TAlias {
  QString name;
  QString path;  // the database directory, or the server address
  TAliasScope scope;
  TAliasKind Kind() const;
};

// A refused alias name or path, or an alias file that cannot be read, locked or
// written. Access() tells the last kind (a matter of rights on the file or its
// folder) from a refusal of what was given, whose message says what is wrong
// with it.
class EAliasError : public std::runtime_error {
 public:
  explicit EAliasError(const QString& message, bool access = false)
      : std::runtime_error(message.toStdString()), access_(access) {}
  bool Access() const { return access_; }

 private:
  bool access_;
};

// How long a change of an alias file waits for another program's change of the
// same file (an installer adding aliases while others do): two minutes. A change
// holds the lock for one read and one write of the file, milliseconds even for
// 100,000 aliases, so sixteen writers of fifty aliases each need a few seconds.
inline constexpr int kAliasLockWaitMs = 120000;

// The suite's alias file: alias names mapped to database directories, in a user
// file and a machine file (INI text, section [Aliases], one "name=directory" line
// an alias; other sections are kept as they are). Every call reads the files afresh, so running programs see
// each other's changes. Names compare without regard to case. The order of the list is the user file's order
// followed by the machine aliases the user file does not name, each in its file's order. Reading and writing
// take time linear in the number of aliases. Changes of one file by several programs are serialised by a
// lock on "<file>.lock" (see kAliasLockWaitMs). Needs QtCore only and no application object.
class TAliasFile {
 public:
  // The standard places: $XDG_CONFIG_HOME/Zentrik/aliases.conf (else
  // ~/.config/...) and the first folder of $XDG_CONFIG_DIRS (else /etc/xdg).
  TAliasFile();
  // Explicit files (tests, tools); an empty machine file means none.
  TAliasFile(QString userFile, QString machineFile);

  const QString& UserFile() const { return user_file_; }
  const QString& MachineFile() const { return machine_file_; }

  std::vector<TAlias> Aliases() const;
  QStringList AliasNames() const;
  bool Exists(const QString& name) const;
  // The directory of an alias (or its server address), or an empty text when the
  // alias is unknown.
  QString Path(const QString& name) const;

  // Adds the alias to the file of the scope, or changes the directory of the alias
  // of that name in place (keeping its spelling and position). Throws EAliasError
  // for a refused name or path, when the file cannot be written, or when another
  // program kept it locked for kAliasLockWaitMs. A path that starts like a server
  // address must be a valid one, without a password.
  void SetAlias(const QString& name, const QString& path, TAliasScope scope = TAliasScope::User);
  // Removes the alias from the file of the scope; false when it was not there.
  bool RemoveAlias(const QString& name, TAliasScope scope = TAliasScope::User);

  // The network directory kept in the file of the scope (a stored setting that
  // nothing else uses), in a section of its own. Throws EAliasError when the file
  // does not exist or cannot be read or written.
  void SetNetworkDirectory(const QString& directory, TAliasScope scope);
  QString NetworkDirectory(TAliasScope scope) const;

  // A name is refused when empty, with blanks at either end, starting with '#' or
  // ';', or holding ':', '\', '/', '=', '[', ']' or a control character.
  static bool IsValidAliasName(const QString& name);
  // Why a name is refused ("it holds '['"), or an empty text for a valid one.
  static QString AliasNameProblem(const QString& name);
  // A path is refused when empty or holding a control character (a line break
  // would break the file).
  static bool IsValidAliasPath(const QString& path);
  // What a path names: a server address ("postgresql://...") or a folder.
  static TAliasKind KindOfPath(const QString& path);
  // The text with each control character written as \xNN, so that a message
  // quoting a refused name stays on one line.
  static QString PrintableText(const QString& text);

 private:
  QString FileOf(TAliasScope scope) const;

  QString user_file_;
  QString machine_file_;
};

}  // namespace nv
