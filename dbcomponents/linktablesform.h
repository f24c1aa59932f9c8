#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>

#include "platform/aliasfile.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace nv {

// The databases a program can work on: the aliases whose database holds the
// program's tables, each with its folder, one of which the user chooses.
// Databases that cannot be opened are not listed; none is ever created.
class TLinkTablesForm : public QDialog {
  Q_OBJECT

 public:
  // tables: the tables a listed database must hold (with or without ".DB").
  // current: the alias in use, chosen at the start when listed.
  TLinkTablesForm(const QStringList& tables, const QString& current, const TAliasFile& aliases,
                  QWidget* parent = nullptr);

  // The alias of the chosen row; empty when none is chosen.
  QString SelectedAlias() const;

  QTableWidget* AliasesGrid;
  QLabel* NoDatabasesLabel;
  QPushButton *OKButton, *CancelButton;

  // Whether the database of the alias can be opened and holds the tables.
  static bool HoldsTables(const QString& alias, const QStringList& tables, const TAliasFile& aliases);
};

}  // namespace nv
