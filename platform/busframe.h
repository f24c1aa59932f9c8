#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace nv {

// One frame of the local-socket message bus. A sender writes kMessage or
// kActivate; the receiver answers each with kTaken as soon as it has read it
// and with kDone when its handlers have returned, both carrying the same
// sequence number.
struct TBusFrame {
  enum Kind : std::uint8_t { kMessage = 1, kTaken = 2, kDone = 3, kActivate = 4 };

  Kind kind = kMessage;
  std::uint32_t sequence = 0;
  // Only for kMessage:
  QString name;
  qint64 wParam = 0;
  qint64 lParam = 0;
  std::optional<QString> alias;
};

// Limits a receiver enforces; anything beyond them is a malformed frame.
inline constexpr int kMaxBusNameBytes = 255;
inline constexpr int kMaxBusAliasBytes = 1024;

// Serialises a frame: the magic "NVB1", the body length (big-endian 32-bit) and
// the body. Asserts that the name and alias fit the limits.
QByteArray EncodeBusFrame(const TBusFrame& frame);

enum class TBusDecode { kFrame, kNeedMore, kMalformed };

// Reads the first frame of buffer. kFrame: frame is filled and consumed holds
// the bytes it took. kNeedMore: the frame is not complete yet. kMalformed: the
// stream cannot be trusted any longer (wrong magic, oversized or inconsistent
// body, unknown kind, empty name, text that is not UTF-8); the connection is to
// be dropped.
TBusDecode DecodeBusFrame(const QByteArray& buffer, TBusFrame& frame, qsizetype& consumed);

}  // namespace nv
