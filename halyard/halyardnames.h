#pragma once
// The measurements program's fixed names and the messages it registers.
#include <QString>
#include <QStringList>

namespace nv::halyard {

inline constexpr const char* HalyardTitle =
    "Norv Measurements Database Advanced";  // application and window title
inline constexpr const char* HalyardRegistryKey =
    "Software\\Zentrik\\Norv Data Processor Advanced";  // the suite's settings key
inline constexpr const char* HalyardBuiltInAlias =
    "NorvMeasurementsDataBaseAdv";  // the last alias tried at start

// The messages the program registers, in order.
inline QStringList HalyardMessages() {
  return {QStringLiteral("Corvina_IsReadyEvent"),       QStringLiteral("Halyard_IsReadyEvent"),
          QStringLiteral("Corvina_AddDataSetEvent"),    QStringLiteral("Corvina_PrepareToAddDataEvent"),
          QStringLiteral("Halyard_LocateDataEvent"),    QStringLiteral("Corvina_StopSendingDataEvent"),
          QStringLiteral("Halyard_ObsChangeDataEvent"), QStringLiteral("Halyard_DSChangeDataEvent")};
}

}  // namespace nv::halyard
