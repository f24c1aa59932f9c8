/*
 * Turns bus frames into bytes and back for a stream that may deliver them in pieces or several at
 * once. Encoding builds the body first, since the header carries its length. Decoding checks the
 * header, waits for the whole body and then reads the fields in the order they were written, so
 * both functions must change together. The decoder keeps no state: the caller holds the buffer and
 * drops the consumed bytes before the next call.
 */
#include "platform/busframe.h"

#include <QStringDecoder>
#include <QtEndian>
#include <cassert>

namespace nv {

namespace {

constexpr char kMagic[4] = {'N', 'V', 'B', '1'};
constexpr qsizetype kHeaderBytes = 8;
// Largest body: kind, sequence, name, two parameters, alias.
constexpr qsizetype kMaxBodyBytes = 1 + 4 + 2 + kMaxBusNameBytes + 8 + 8 + 1 + 2 + kMaxBusAliasBytes;

template <typename T>
void Put(QByteArray& out, T value) {
  char bytes[sizeof(T)];
  qToBigEndian(value, bytes);
  out.append(bytes, sizeof(T));
}

// The prefix counts UTF-8 bytes, not characters: "é" is written as 00 02 C3 A9.
void PutText(QByteArray& out, const QString& text, int limit) {
  const QByteArray utf8 = text.toUtf8();
  assert(utf8.size() <= limit);
  (void)limit;
  Put<std::uint16_t>(out, static_cast<std::uint16_t>(utf8.size()));
  out.append(utf8);
}

// Reads big-endian values off a body, failing once anything runs short.
class TReader {
 public:
  explicit TReader(QByteArrayView body) : body_(body) {}

  template <typename T>
  bool Get(T& value) {
    // The position never passes the end, so the difference is the number of bytes left and cannot
    // be negative.
    if (body_.size() - pos_ < static_cast<qsizetype>(sizeof(T))) return false;
    value = qFromBigEndian<T>(body_.data() + pos_);
    pos_ += sizeof(T);
    return true;
  }

  bool GetText(QString& text, int limit) {
    std::uint16_t n = 0;
    if (!Get(n) || n > limit || body_.size() - pos_ < n) return false;
    // Stateless decoding makes a character cut off at the end an error instead of keeping it for a
    // later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = decoder(body_.sliced(pos_, n));
    pos_ += n;
    return !decoder.hasError() && !text.contains(QChar(0));
  }

  bool AtEnd() const { return pos_ == body_.size(); }

 private:
  QByteArrayView body_;
  qsizetype pos_ = 0;
};

}  // namespace

QByteArray EncodeBusFrame(const TBusFrame& frame) {
  QByteArray body;
  Put<std::uint8_t>(body, frame.kind);
  Put<std::uint32_t>(body, frame.sequence);
  if (frame.kind == TBusFrame::kMessage) {
    PutText(body, frame.name, kMaxBusNameBytes);
    Put<qint64>(body, frame.wParam);
    Put<qint64>(body, frame.lParam);
    // The flag tells a missing alias from an empty one, as both write a text of length zero.
    Put<std::uint8_t>(body, frame.alias ? 1 : 0);
    PutText(body, frame.alias.value_or(QString()), kMaxBusAliasBytes);
  }
  QByteArray out(kMagic, 4);
  Put<std::uint32_t>(out, static_cast<std::uint32_t>(body.size()));
  out.append(body);
  return out;
}

TBusDecode DecodeBusFrame(const QByteArray& buffer, TBusFrame& frame, qsizetype& consumed) {
  consumed = 0;
  const qsizetype magicSeen = std::min<qsizetype>(buffer.size(), 4);
  // Only the bytes received so far are compared, so a foreign stream is refused at its first wrong
  // byte, while an empty buffer goes on to ask for more.
  if (QByteArrayView(buffer.constData(), magicSeen) != QByteArrayView(kMagic, magicSeen)) {
    return TBusDecode::kMalformed;
  }
  if (buffer.size() < kHeaderBytes) return TBusDecode::kNeedMore;
  const auto length = qFromBigEndian<std::uint32_t>(buffer.constData() + 4);
  // Checked before waiting for the body, so an oversized length is refused at once instead of
  // making the caller collect data for it. The limit works out at 1305 bytes.
  if (length > kMaxBodyBytes) return TBusDecode::kMalformed;
  if (buffer.size() < kHeaderBytes + static_cast<qsizetype>(length)) return TBusDecode::kNeedMore;

  TReader in(QByteArrayView(buffer.constData() + kHeaderBytes, length));
  TBusFrame f;
  std::uint8_t kind = 0;
  if (!in.Get(kind) || !in.Get(f.sequence)) return TBusDecode::kMalformed;
  if (kind < TBusFrame::kMessage || kind > TBusFrame::kActivate) return TBusDecode::kMalformed;
  f.kind = static_cast<TBusFrame::Kind>(kind);
  if (f.kind == TBusFrame::kMessage) {
    std::uint8_t hasAlias = 0;
    QString alias;
    if (!in.GetText(f.name, kMaxBusNameBytes) || f.name.isEmpty() || !in.Get(f.wParam) || !in.Get(f.lParam) ||
        !in.Get(hasAlias) || hasAlias > 1 || !in.GetText(alias, kMaxBusAliasBytes)) {
      return TBusDecode::kMalformed;
    }
    if (hasAlias == 1) f.alias = alias;
  }
  // Bytes left over mean that the length and the fields disagree. A kTaken body, for example, is
  // exactly 5 bytes, which makes a frame of 13.
  if (!in.AtEnd()) return TBusDecode::kMalformed;
  frame = std::move(f);
  consumed = kHeaderBytes + length;
  return TBusDecode::kFrame;
}

}  // namespace nv
