#pragma once
#include <QStringList>

#include "dbcomponents/loadingbox.h"

namespace nv {

class TProgramApplication;

}  // namespace nv

namespace nv::bramwell {

// The program's title: the application title and the name other programs find it by.
inline constexpr const char* kBramwellTitle = "Norv Analysis Database Advanced";
// The alias of the analysis database when every other one fails.
inline constexpr const char* kDefaultAnalysisAlias = "NorvAnalysisDatabaseAdv";
// The shared settings key of the suite.
inline constexpr const char* kSuiteKey = "Software\\Zentrik\\Norv Data Processor Advanced";

// Makes sure the user's settings hold CurrentAnalysisAlias and CurrentAlias,
// copying a missing one from the machine's settings (also when that is empty,
// so the next start finds it). False, after one message per value that is
// empty in both, or when the user's key cannot be made: the program ends.
bool CheckRegistryAliases();

// The messages the program registers, in order; the last is registered only.
QStringList BramwellMessages();

// The start-up progress window.
class TProgressForm : public TLoadingBox {
  Q_OBJECT
 public:
  explicit TProgressForm(QWidget* parent = nullptr);
};

// The program's start: settings check, endpoint (single instance), progress
// window, data module, main window, message loop.
void StartBramwell(TProgramApplication& app);

}  // namespace nv::bramwell
