#pragma once
// The program's fixed names: title, settings key and values, and its messages.
#include <QString>
#include <QStringList>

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
inline QStringList QuillonMessages() {
  return {kCorvinaIsReady,        kCorvinaOpenTemplate,       kQuillonIsReady, kQuillonSendTemplateEnable,
          kQuillonLocateTemplate, kQuillonTemplatesDataChange};
}

}  // namespace nv::quillon
