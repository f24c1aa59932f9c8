#pragma once
#include <QString>
#include <QStringList>

namespace nv {

class TProgramApplication;

}  // namespace nv

namespace nv::quillon {

// The program's title: application title, single-instance title, window caption.
inline const QString kQuillonTitle = QStringLiteral("Norv Templates Database Advanced");
// The settings key the four programs share.
inline const QString kQuillonProgramKey = QStringLiteral("Software\\Zentrik\\Norv Data Processor Advanced");
inline const QString kCurrentAliasValue = QStringLiteral("CurrentAlias");
inline const QString kCurrentAnalysisAliasValue = QStringLiteral("CurrentAnalysisAlias");
// The alias the table is opened on when the configured one fails.
inline const QString kFallbackAnalysisAlias = QStringLiteral("NorvAnalysisDatabaseAdv");

// The messages of the program, in the order they are registered.
inline const QString kCorvinaIsReady = QStringLiteral("Corvina_IsReadyEvent");
inline const QString kCorvinaOpenTemplate = QStringLiteral("Corvina_OpenTemplateEvent");
inline const QString kQuillonIsReady = QStringLiteral("Quillon_IsReadyEvent");
inline const QString kQuillonSendTemplateEnable = QStringLiteral("Quillon_SendTemplateEnableEvent");
inline const QString kQuillonLocateTemplate = QStringLiteral("Quillon_LocateTemplateEvent");
inline const QString kQuillonTemplatesDataChange = QStringLiteral("Quillon_TemplatesDataChangeEvent");
QStringList QuillonMessages();

// The settings check at start-up: the user's CurrentAlias and
// CurrentAnalysisAlias are copied from the machine's when missing. False (after
// a message) when the user key cannot be made or a value is missing in both
// scopes; the program then ends.
bool CheckRegistryAliases();

// The program: the settings check, the single instance, the main window.
void WinMain(TProgramApplication& app);

}  // namespace nv::quillon
