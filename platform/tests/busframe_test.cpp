/*
 * Checks the encoding of bus frames and the decoder that takes them off a byte stream: it yields a
 * frame with the bytes used, asks for more, or refuses. The malformed cases patch a well-formed
 * body, so their offsets depend on the layout EncodeBusFrame writes.
 */
#include "platform/busframe.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace {

using nv::TBusDecode;
using nv::TBusFrame;

TEST(BusFrame, RoundTripsEveryKind) {
  // The values include one beyond 32 bits and a negative one; an absent alias and an empty one
  // must stay distinct.
  const TBusFrame frames[] = {
      {TBusFrame::kMessage, 7, "Corvina_AddDataSetEvent", 123456789012345, -1, std::nullopt},
      {TBusFrame::kMessage, 8, "Halyard_LocateDataEvent", 3, 0, QString("Measurements Ä")},
      {TBusFrame::kMessage, 9, "X", 0, 0, QString("")},
      {TBusFrame::kTaken, 10, {}, 0, 0, std::nullopt},
      {TBusFrame::kDone, 11, {}, 0, 0, std::nullopt},
      {TBusFrame::kActivate, 12, {}, 0, 0, std::nullopt},
  };
  // All frames share one stream, so a wrong byte count would spoil the next decode.
  QByteArray stream;
  for (const TBusFrame& f : frames) stream += nv::EncodeBusFrame(f);
  for (const TBusFrame& want : frames) {
    TBusFrame got;
    qsizetype used = 0;
    ASSERT_EQ(nv::DecodeBusFrame(stream, got, used), TBusDecode::kFrame);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.sequence, want.sequence);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.wParam, want.wParam);
    EXPECT_EQ(got.lParam, want.lParam);
    EXPECT_EQ(got.alias, want.alias);
    stream.remove(0, used);
  }
  EXPECT_TRUE(stream.isEmpty());
}

TEST(BusFrame, WaitsForTheRestOfAFrame) {
  const QByteArray whole = nv::EncodeBusFrame({TBusFrame::kMessage, 1, "Ping", 1, 2, QString("A")});
  for (qsizetype n = 0; n < whole.size(); ++n) {
    TBusFrame f;
    qsizetype used = 0;
    EXPECT_EQ(nv::DecodeBusFrame(whole.left(n), f, used), TBusDecode::kNeedMore) << n;
  }
}

QByteArray WithBody(const QByteArray& body) {
  QByteArray out("NVB1");
  char len[4];
  qToBigEndian<std::uint32_t>(body.size(), len);
  return out + QByteArray(len, 4) + body;
}

TEST(BusFrame, RefusesMalformedFrames) {
  const QByteArray good = nv::EncodeBusFrame({TBusFrame::kMessage, 1, "Ping", 1, 2, QString("A")});
  // Skips the 4 bytes of magic and 4 of length that WithBody writes anew.
  const QByteArray body = good.mid(8);
  QByteArray badUtf8 = body;
  badUtf8[1 + 4 + 2] = '\xff';  // first byte of the name
  QByteArray aliasFlag = body;
  // Kind 1, sequence 4, name length 2, "Ping" 4 and the two parameters 16: the flag is at offset
  // 27.
  aliasFlag[1 + 4 + 2 + 4 + 16] = 2;
  QByteArray huge("NVB1\x7f\xff\xff\xff", 8);
  // A shortened body gets a matching length from WithBody, so it is refused as malformed instead
  // of waited for.
  const std::pair<const char*, QByteArray> cases[] = {
      {"wrong magic", QByteArray("HTTP/1.1 200")},
      {"wrong magic start", QByteArray("X")},
      {"oversized body", huge},
      {"trailing bytes", WithBody(body + "z")},
      {"truncated body", WithBody(body.chopped(1))},
      {"unknown kind", WithBody(QByteArray(1, 9) + body.mid(1))},
      {"empty name", WithBody(QByteArray("\x01\x00\x00\x00\x01\x00\x00", 7) + body.mid(11))},
      {"invalid UTF-8", WithBody(badUtf8)},
      {"alias flag not 0 or 1", WithBody(aliasFlag)},
  };
  for (const auto& [what, bytes] : cases) {
    TBusFrame f;
    qsizetype used = 0;
    EXPECT_EQ(nv::DecodeBusFrame(bytes, f, used), TBusDecode::kMalformed) << what;
  }
}

}  // namespace
