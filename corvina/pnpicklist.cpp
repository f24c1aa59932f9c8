/*
 * Lays out a small fixed-size dialog with a one-column grid above an OK button that accepts it.
 * The grid is not bound to any data here.
 */
#include "corvina/pnpicklist.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "dbcomponents/dbactivegrid.h"
#include "platform/dataset.h"

namespace nv {

TPNPickListForm::TPNPickListForm(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("PNPickListForm"));
  setWindowTitle(QStringLiteral("Parameters"));
  setFixedSize(192, 169);

  EPDBActiveGrid = new TDBActiveGrid(this);
  EPDBActiveGrid->setObjectName(QStringLiteral("EPDBActiveGrid"));
  EPDBActiveGrid->SetCanselOnExit(false);
  EPDBActiveGrid->GetColumns().Add(QStringLiteral("Name"), QStringLiteral("Name"), 148);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(33);
  OKButton = new QPushButton(QStringLiteral("OK"), Panel1);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  // Enter presses this button when no other control takes the key.
  OKButton->setDefault(true);
  auto* buttons = new QHBoxLayout(Panel1);
  buttons->setContentsMargins(4, 4, 4, 4);
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // With no margins or spacing, the stretch factor gives the grid all the height that Panel1
  // leaves: 169 - 33 = 136 pixels.
  layout->addWidget(EPDBActiveGrid, 1);
  layout->addWidget(Panel1);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace nv
