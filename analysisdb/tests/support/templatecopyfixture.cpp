/*
 * Appends a template through the base class and then a second row, so that a record can fail
 * halfway.
 */
#include "analysisdb/tests/support/templatecopyfixture.h"

#include <stdexcept>

#include "platform/database.h"

namespace nvtest {

qlonglong TwoRowTemplateCopy::AppendCopy(const nv::TTemplateRow& row) {
  const qlonglong key = TTemplateCopy::AppendCopy(row);
  const QString name = row.name.value_or(QString());
  if (name == broken) throw std::runtime_error("the copy broke");
  // The offset keeps second keys clear of the first rows' keys.
  Destination().Connection().Execute(
      QStringLiteral("INSERT INTO Templates (TemplateID, Name) VALUES (?, ?)"),
      {name == refused ? key : key + 100000, name + QStringLiteral(" second")});
  return key;
}

}  // namespace nvtest
