/*
 * Keeps the filters of named data sets in the user's registry from one run to the next. Each data
 * set has two values built from its name: "Orders" gives "Orders Filter" for the text and "Orders
 * Filtered" for the switch. Saving and restoring build these names separately, so their suffixes
 * must stay the same, and a renamed pair no longer finds its old values.
 */
#include "ui/datasetfilters.h"

#include "platform/dataset.h"
#include "platform/dberror.h"
#include "platform/filterexpr.h"
#include "platform/registry.h"
#include "syslib/hostservices.h"

namespace nv {

void SaveDataSetFilters(const TNamedDataSets& dataSets, const QString& key) {
  CreateRegKey(TRegRoot::CurrentUser, key);
  for (int i = 0; i < dataSets.Count(); ++i) {
    const TDataSet* dataSet = dataSets.GetValue(i);
    if (!dataSet) continue;
    const QString textValue = dataSets.GetKey(i) + QStringLiteral(" Filter");
    const QString switchValue = dataSets.GetKey(i) + QStringLiteral(" Filtered");
    QString text = dataSet->Filter();
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    // Trailing blanks are gone by now, so a filter of blanks alone counts as none and can only
    // clear an older value.
    if (!text.isEmpty()) {
      WriteRegString(TRegRoot::CurrentUser, key, textValue, text);
      WriteRegString(TRegRoot::CurrentUser, key, switchValue,
                     dataSet->Filtered() ? QStringLiteral("1") : QStringLiteral("0"));
    } else if (RegValueExists(TRegRoot::CurrentUser, key, textValue)) {
      // A cleared filter overwrites the old one; a table that never had one gets no value.
      WriteRegString(TRegRoot::CurrentUser, key, textValue, QString());
      WriteRegString(TRegRoot::CurrentUser, key, switchValue, QStringLiteral("0"));
    }
  }
}

namespace {

// Only tells the user. The stored values stay in the registry; the dropping consists in the caller
// not applying them.
void DropFilter(const QString& name, const QString& reason) {
  Host().MessageBox(QStringLiteral("The saved filter of \"%1\" could not be used and was dropped.\n%2")
                        .arg(name, reason)
                        .toStdString(),
                    "Warning", mkWarning, false);
}

}  // namespace

void RestoreDataSetFilters(const TNamedDataSets& dataSets, const QString& key) {
  if (!RegKeyExists(TRegRoot::CurrentUser, key)) return;
  for (int i = 0; i < dataSets.Count(); ++i) {
    TDataSet* dataSet = dataSets.GetValue(i);
    const QString& name = dataSets.GetKey(i);
    const QString textValue = name + QStringLiteral(" Filter");
    if (!dataSet || !RegValueExists(TRegRoot::CurrentUser, key, textValue)) continue;
    const QString text = ReadRegString(TRegRoot::CurrentUser, key, textValue, QString());
    const QString switchText =
        ReadRegString(TRegRoot::CurrentUser, key, name + QStringLiteral(" Filtered"), QStringLiteral("0"));
    // Checked before either setter runs, so a switch such as "2" leaves the data set as it was.
    if (switchText != QLatin1String("0") && switchText != QLatin1String("1")) {
      DropFilter(name, QStringLiteral("Its switch \"%1\" is neither 0 nor 1.").arg(switchText));
      continue;
    }
    try {
      // A closed data set takes any text, so the text is checked here.
      TFilterExpression::Parse(text);
      // Reached only when Parse did not throw. The text goes in before the switch, so filtering is
      // turned on with the new text in place.
      dataSet->SetFilter(text);
      dataSet->SetFiltered(switchText == QLatin1String("1"));
    } catch (const EDatabaseError& e) {
      DropFilter(name, e.Message());
    }
  }
}

}  // namespace nv
