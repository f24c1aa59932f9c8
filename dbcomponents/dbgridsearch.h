#pragma once
#include <QDialog>
#include <QObject>
#include <QPointer>

#include "platform/dataset.h"

class QFrame;
class QLineEdit;

namespace nv {

class TDBGrid;

// The borderless popup of the incremental grid search: each change of its text
// moves the data set to the first record whose field starts with the text;
// Enter keeps it, Escape goes back to the record current when it opened.
class TfdbgridSearchdlg : public QDialog {
  Q_OBJECT

 public:
  explicit TfdbgridSearchdlg(QWidget* parent = nullptr);

  QFrame* Panel;
  QLineEdit* Edit;

  TDataSet* DataSet = nullptr;
  TField* Field = nullptr;
  bool CaseInsensitive = false;

 public slots:
  void EditChange(const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Scan(const QString& text);
  TBookmark bookmark_;
};

// Incremental search over a column of a data-aware grid, opened by its hot key
// in the grid (F3 by default) or by Execute.
class TDBGridSearch : public QObject {
  Q_OBJECT

 public:
  explicit TDBGridSearch(QObject* owner = nullptr);
  ~TDBGridSearch() override;

  bool CaseInsensitive() const { return case_insensitive_; }
  void SetCaseInsensitive(bool value) { case_insensitive_ = value; }
  const QString& DataField() const { return data_field_; }
  void SetDataField(const QString& field) { data_field_ = field; }
  TDBGrid* DBGrid() const;
  void SetDBGrid(TDBGrid* grid);
  // A Qt key code; 0 disables the hot key.
  int HotKey() const { return hot_key_; }
  void SetHotKey(int key) { hot_key_ = key; }

  // Shows the popup modally; false when the search cannot start.
  bool Execute();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool case_insensitive_ = false;
  QString data_field_;
  QPointer<QObject> grid_;  // the bound TDBGrid
  int hot_key_ = Qt::Key_F3;
};

}  // namespace nv
