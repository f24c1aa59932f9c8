#pragma once
#include <QDialog>
#include <cstdint>

class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace nv {

// "Associations": which anisotropy exponentials (rows "Anis r") belong to which
// fluorescence terms (columns "Fluor c", or "Fluor Pos c" / "Fluor Neg c" in
// the contributions type). The header row and column of the grid are its fixed
// row and column; every other cell holds a check box. The table is byte
// K·(c−1) + (r−1) for grid column c and row r (both from 1).
class TAssociationsDlgForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAssociationsDlgForm(QWidget* parent = nullptr);

  QTableWidget* AssociationsGrid;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
  QPushButton* CheckAllBtn;
  QPushButton* ClearAllBtn;

  // n positive terms, m negative terms or −1, the table, K rows.
  void Setup(int n, int m, const std::uint8_t* table, int k);
  // Writes 1 for every ticked cell and 0 for the others.
  void ReadTable(std::uint8_t* table) const;
  // The check box of grid cell (c, r), both from 1.
  QTableWidgetItem* Cell(int c, int r) const;

 public slots:
  void AssociationsGridCheckBoxClick();
  void CheckAllBtnClick();
  void ClearAllBtnClick();
  void OkBtnClick();
  void HelpBtnClick();

 private:
  void SetAll(bool ticked);
  int k_ = 0;
};

}  // namespace nv
