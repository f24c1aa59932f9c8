#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <functional>

namespace nv {

class TDataSet;
class TDataSource;
class TField;

// The binding of one control to one field of a data source. The control shows
// the field of the current row when the data change; it writes what the user
// typed when it loses the focus and before the cursor posts. A write the field
// refuses throws, which stops the post: the row is never half written.
class TFieldDataLink : public QObject {
  Q_OBJECT
 public:
  explicit TFieldDataLink(QObject* parent = nullptr);
  ~TFieldDataLink() override;

  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  const QString& FieldName() const { return field_name_; }
  void SetFieldName(const QString& name);
  TDataSet* DataSet() const;
  // The bound field of the open cursor; nullptr when there is none.
  TField* Field() const;
  // True while the cursor edits or inserts.
  bool Editing() const;
  // Puts the cursor into edit for a change of the field (automatic edit of the
  // source); false when the field cannot be changed now.
  bool Edit();
  bool Modified() const { return modified_; }
  void SetModified() { modified_ = true; }
  // Writes a pending change (OnUpdateData) and clears the mark.
  void UpdateRecord();
  // Shows the field again, dropping a pending change.
  void Reset();

  std::function<void()> OnDataChange;  // show the field of the current row
  std::function<void()> OnUpdateData;  // write the control's value to the field

 private:
  void Bind();
  void DataChanged();

  QPointer<TDataSource> source_;
  QPointer<TDataSet> bound_;
  QString field_name_;
  bool modified_ = false;
  int update_handler_ = 0;
  QList<QMetaObject::Connection> connections_;
};

// What the data-aware controls have in common: the binding, the kind's name
// (handlers test a focused control by it) and the selected text.
class TDBControl {
 public:
  virtual ~TDBControl() = default;
  virtual QString ClassName() const = 0;
  virtual QString SelectedText() const = 0;

  TFieldDataLink& DataLink() { return link_; }
  const TFieldDataLink& DataLink() const { return link_; }
  void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
  void SetDataField(const QString& name) { link_.SetFieldName(name); }
  TField* Field() const { return link_.Field(); }

 protected:
  // Writes the pending change when the control loses the focus; a refused value
  // is shown through the host, and the control keeps the focus and the text.
  void CommitOnExit(QWidget* self);

  TFieldDataLink link_;
  bool committing_ = false;
};

// The kind's name of a control: "TDBEdit" and the like for data-aware controls,
// the Qt class name otherwise.
QString ControlClassName(const QWidget* control);

// A line editor over a field: the field's display text (its display format)
// while the editor has no focus, the edit text (through its edit mask) while it
// has. Dates are read in the short date format of the format settings.
class TDBEdit : public QLineEdit, public TDBControl {
  Q_OBJECT
 public:
  explicit TDBEdit(QWidget* parent = nullptr);
  QString ClassName() const override { return QStringLiteral("TDBEdit"); }
  QString SelectedText() const override { return selectedText(); }
  // The Qt input mask of an edit mask of the form "mask;keep literals;blank".
  static QString InputMaskOf(const QString& editMask);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  void WriteField();
  QString EditText() const;
};

// A memo editor over a text field.
class TDBMemo : public QPlainTextEdit, public TDBControl {
  Q_OBJECT
 public:
  explicit TDBMemo(QWidget* parent = nullptr);
  QString ClassName() const override { return QStringLiteral("TDBMemo"); }
  QString SelectedText() const override { return textCursor().selectedText(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

// A check box over a field: checked when the field's text is ValueChecked. A
// click writes ValueChecked or ValueUnchecked at once.
class TDBCheckBox : public QCheckBox, public TDBControl {
  Q_OBJECT
 public:
  explicit TDBCheckBox(QWidget* parent = nullptr);
  QString ClassName() const override { return QStringLiteral("TDBCheckBox"); }
  QString SelectedText() const override;
  QString ValueChecked = QStringLiteral("True");
  QString ValueUnchecked = QStringLiteral("False");

 protected:
  void nextCheckState() override;
};

// An editable combo box over a field with a pick list of texts.
class TDBComboBox : public QComboBox, public TDBControl {
  Q_OBJECT
 public:
  explicit TDBComboBox(QWidget* parent = nullptr);
  QString ClassName() const override { return QStringLiteral("TDBComboBox"); }
  QString SelectedText() const override;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// A combo box that shows a field of a lookup table (ListField) and writes the
// key (KeyField) of the chosen row into the bound field.
class TDBLookupComboBox : public QComboBox, public TDBControl {
  Q_OBJECT
 public:
  explicit TDBLookupComboBox(QWidget* parent = nullptr);
  QString ClassName() const override { return QStringLiteral("TDBLookupComboBox"); }
  QString SelectedText() const override { return currentText(); }
  void SetListSource(TDataSet* list, const QString& keyField, const QString& listField);

 private:
  void FillList();
  void ShowField();

  QPointer<TDataSet> list_;
  QString key_field_;
  QString list_field_;
};

// A read-only text of a field.
class TDBText : public QLabel, public TDBControl {
  Q_OBJECT
 public:
  explicit TDBText(QWidget* parent = nullptr);
  QString ClassName() const override { return QStringLiteral("TDBText"); }
  QString SelectedText() const override { return selectedText(); }
};

}  // namespace nv
