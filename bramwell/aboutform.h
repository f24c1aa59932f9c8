#pragma once
#include <QString>

#include "dbcomponents/aboutbox.h"

namespace nv::bramwell {

// The analysis program's About box: its name and the version of its program file.
class TAboutDBForm : public TDBAboutBox {
  Q_OBJECT

 public:
  // programFile: the file whose version is shown (the running program by default).
  explicit TAboutDBForm(QWidget* parent = nullptr, const QString& programFile = QString());
};

}  // namespace nv::bramwell
