#pragma once
#include <QLabel>
#include <QPointer>

namespace nv {

class TDataSource;

// A label that follows the cursor of a data source: either the record number
// with the record count ("2 of 3"), or the cursor's state ("Browse", "Edit",
// "Insert", "Inactive").
class TDBStatusLabel : public QLabel {
  Q_OBJECT
 public:
  enum class TStyle { RecordNo, State };

  explicit TDBStatusLabel(TStyle style = TStyle::RecordNo, QWidget* parent = nullptr);
  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  TStyle Style() const { return style_; }
  void SetStyle(TStyle style);
  // Brings the text up to date (the cursor's notifications call it).
  void UpdateText();

 private:
  void Bind();

  QPointer<TDataSource> source_;
  TStyle style_;
  QMetaObject::Connection state_connection_, row_connection_, reset_connection_, removed_connection_;
};

}  // namespace nv
