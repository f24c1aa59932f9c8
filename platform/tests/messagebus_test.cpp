#include "platform/messagebus.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport/buspeers.h"

namespace {

using nvtest::BusFixture;

class MessageBus : public BusFixture {};

// Reads answer frames off a raw client socket until count have arrived.
std::vector<nv::TBusFrame> ReadAnswers(QLocalSocket& socket, std::size_t count) {
  std::vector<nv::TBusFrame> out;
  QByteArray input;
  QElapsedTimer t;
  t.start();
  while (out.size() < count && t.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    input.append(socket.readAll());
    nv::TBusFrame f;
    qsizetype used = 0;
    while (nv::DecodeBusFrame(input, f, used) == nv::TBusDecode::kFrame) {
      out.push_back(f);
      input.remove(0, used);
    }
  }
  return out;
}

TEST_F(MessageBus, FolderIsPrivateToTheUser) {
  const auto folder = dir_.path() / "zentrik-norv-bus";
  std::filesystem::create_directory(folder);
  chmod(folder.c_str(), 0755);
  nv::TBusEndpoint endpoint;
  ASSERT_TRUE(endpoint.Open("Norv Data Processor Advanced"));
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(QFile::exists(nv::EndpointPath("Norv Data Processor Advanced")));
  endpoint.Close();
  EXPECT_FALSE(QFile::exists(nv::EndpointPath("Norv Data Processor Advanced")));
}

TEST_F(MessageBus, RefusesAFolderThatIsALink) {
  nvtest::TempDir elsewhere;
  std::filesystem::create_directory_symlink(elsewhere.path(), dir_.path() / "zentrik-norv-bus");
  EXPECT_TRUE(nv::BusFolder().isEmpty());
  nv::TBusEndpoint endpoint;
  EXPECT_FALSE(endpoint.Open("Peer"));
}

// A runtime folder so long that an endpoint's socket path would pass the
// platform's limit moves the bus to a short private folder of the user's in the
// temporary folder; every endpoint still listens, and a running title is still
// told from a failed listen.
TEST_F(MessageBus, ALongRuntimeFolderMovesTheBusToAShortPrivateFolder) {
  struct Case {
    int runtimeBytes;
    bool inRuntimeFolder;
  };
  const Case cases[] = {
      {51, true},  // its endpoints' paths have exactly the 106 bytes that listen
      {52, false},
      {107, false},
      {200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runtimeBytes);
    const QString temp = UseRuntimeFolderOfLength(c.runtimeBytes);
    const QString folder = nv::BusFolder();
    EXPECT_EQ(folder.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/"), c.inRuntimeFolder)
        << folder.toStdString();
    if (!c.inRuntimeFolder) EXPECT_EQ(folder, temp + QStringLiteral("/zentrik-norv-bus-%1").arg(getuid()));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    nv::TBusEndpoint first;
    nv::TBusEndpoint second;
    ASSERT_EQ(first.Listen("Norv Data Processor Advanced"), nv::TBusEndpoint::TOpenResult::kOpened)
        << first.ErrorText().toStdString();
    EXPECT_LE(QFile::encodeName(nv::EndpointPath("Norv Data Processor Advanced")).size(),
              nv::kMaxSocketPathBytes);
    EXPECT_TRUE(nv::EndpointAnswers("Norv Data Processor Advanced"));
    EXPECT_EQ(second.Listen("Norv Data Processor Advanced"), nv::TBusEndpoint::TOpenResult::kTitleTaken);
    EXPECT_TRUE(second.ErrorText().isEmpty());
  }
}

TEST_F(MessageBus, AnUnusableFolderIsAFailureNotARunningCopy) {
  const QString temp = UseRuntimeFolderOfLength(200);
  nvtest::TempDir elsewhere;
  std::filesystem::create_directory_symlink(
      elsewhere.path(), temp.toStdString() + "/zentrik-norv-bus-" + std::to_string(getuid()));
  EXPECT_TRUE(nv::BusFolder().isEmpty());
  EXPECT_TRUE(nv::BusFolderProblem().endsWith("is a symbolic link")) << nv::BusFolderProblem().toStdString();
  nv::TBusEndpoint endpoint;
  EXPECT_EQ(endpoint.Listen("Peer"), nv::TBusEndpoint::TOpenResult::kFailed);
  EXPECT_TRUE(endpoint.ErrorText().contains("is a symbolic link")) << endpoint.ErrorText().toStdString();
}

TEST_F(MessageBus, OneLiveEndpointATitle) {
  nv::TBusEndpoint first;
  nv::TBusEndpoint second;
  ASSERT_TRUE(first.Open("Norv Templates Database Advanced"));
  EXPECT_FALSE(second.Open("Norv Templates Database Advanced"));
  EXPECT_TRUE(second.Open("Norv Analysis Database Advanced"));
  first.Close();
  EXPECT_TRUE(first.Open("Norv Templates Database Advanced"));
}

TEST_F(MessageBus, RegisteredNamesKeepTheirNumbers) {
  const unsigned a = nv::RegisterMessage("Corvina_IsReadyEvent");
  const unsigned b = nv::RegisterMessage("Halyard_IsReadyEvent");
  EXPECT_NE(a, b);
  EXPECT_EQ(nv::RegisterMessage("Corvina_IsReadyEvent"), a);
  EXPECT_EQ(nv::RegisteredMessageName(b), "Halyard_IsReadyEvent");
  EXPECT_EQ(nv::RegisteredMessageId("Unregistered_Event"), 0u);
}

TEST_F(MessageBus, ReceiverTakesThenAnswersAndDropsMalformedFrames) {
  const unsigned ping = nv::RegisterMessage("Test_PingEvent");
  nv::TBusEndpoint endpoint;
  ASSERT_TRUE(endpoint.Open("Receiver"));
  std::vector<nv::TBusMessage> got;
  QObject::connect(&endpoint, &nv::TBusEndpoint::MessageReceived,
                   [&](const nv::TBusMessage& m) { got.push_back(m); });

  // Garbage, and a frame kind only a receiver may send, cost the sender its connection.
  for (const QByteArray& bad : {QByteArray("garbage garbage"),
                                nv::EncodeBusFrame({nv::TBusFrame::kDone, 9, {}, 0, 0, std::nullopt})}) {
    QLocalSocket raw;
    raw.connectToServer(nv::EndpointPath("Receiver"));
    ASSERT_TRUE(raw.waitForConnected(5000));
    raw.write(bad);
    raw.flush();
    QElapsedTimer t;
    t.start();
    while (raw.state() == QLocalSocket::ConnectedState && t.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_NE(raw.state(), QLocalSocket::ConnectedState);
  }
  EXPECT_TRUE(got.empty());

  // Two frames in one write: an unregistered name is answered without a
  // handler, a registered one reaches the handlers with its alias.
  QLocalSocket client;
  client.connectToServer(nv::EndpointPath("Receiver"));
  ASSERT_TRUE(client.waitForConnected(5000));
  nv::TBusFrame unknown{nv::TBusFrame::kMessage, 1, "Nobody_Event", 1, 2, std::nullopt};
  nv::TBusFrame known{nv::TBusFrame::kMessage, 2, "Test_PingEvent", 42, -7, QString("NorvAliasÄ")};
  client.write(nv::EncodeBusFrame(unknown) + nv::EncodeBusFrame(known));
  client.flush();
  const auto answers = ReadAnswers(client, 4);
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0].kind, nv::TBusFrame::kTaken);
  EXPECT_EQ(answers[0].sequence, 1u);
  EXPECT_EQ(answers[1].kind, nv::TBusFrame::kTaken);
  EXPECT_EQ(answers[1].sequence, 2u);
  EXPECT_EQ(answers[2].kind, nv::TBusFrame::kDone);
  EXPECT_EQ(answers[3].kind, nv::TBusFrame::kDone);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, ping);
  EXPECT_EQ(got[0].wParam, 42);
  EXPECT_EQ(got[0].lParam, -7);
  EXPECT_EQ(got[0].alias, QString("NorvAliasÄ"));
}

TEST_F(MessageBus, BroadcastSkipsTheSendersOwnEndpoints) {
  const unsigned ping = nv::RegisterMessage("Test_PingEvent");
  nv::TBusEndpoint endpoint;
  ASSERT_TRUE(endpoint.Open("Alone"));
  int got = 0;
  QObject::connect(&endpoint, &nv::TBusEndpoint::MessageReceived, [&] { ++got; });
  EXPECT_EQ(nv::BroadcastMessage(ping), 0);
  nvtest::ServeEvents(50);
  EXPECT_EQ(got, 0);
}

// The peer that receives Ping broadcasts Reply from inside its handler; the
// sender handles Reply before its own broadcast of Ping returns.
TEST_F(MessageBus, ReplyDuringABroadcastIsSeenBeforeItReturns) {
  auto& replier = StartPeer({"--title", "Replier", "--register", "Reply", "--on", "Ping=reply:Reply"});
  auto& listener = StartPeer({"--title", "Listener", "--register", "Ping,Reply"});
  const unsigned ping = nv::RegisterMessage("Ping");
  nv::RegisterMessage("Reply");
  nv::TBusEndpoint endpoint;
  ASSERT_TRUE(endpoint.Open("Sender"));
  int replies = 0;
  QObject::connect(&endpoint, &nv::TBusEndpoint::MessageReceived, [&](const nv::TBusMessage& m) {
    if (m.name == "Reply") ++replies;
  });

  EXPECT_EQ(nv::BroadcastMessage(ping, 5, 6, QString("MeasureAlias")), 2);
  EXPECT_EQ(replies, 1);
  EXPECT_TRUE(replier.WaitFor("got Ping 5 6 MeasureAlias"));
  EXPECT_TRUE(replier.WaitFor("replied Reply 2"));
  EXPECT_TRUE(listener.WaitFor("got Ping 5 6 MeasureAlias"));
  EXPECT_TRUE(listener.WaitFor("got Reply 5 6 -"));
}

TEST_F(MessageBus, PeerThatNeverTakesDelaysABroadcastAtMostTheTimeout) {
  StartPeer({"--title", "Hung", "--register", "Ping", "--hang"});
  auto& alive = StartPeer({"--title", "Alive", "--register", "Ping"});
  const unsigned ping = nv::RegisterMessage("Ping");
  nv::SetBusTakeTimeout(1000);
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(nv::BroadcastMessage(ping), 1);
  // The bound leaves room for a loaded machine; an unbounded wait would hang.
  EXPECT_LT(t.elapsed(), 6000);
  EXPECT_TRUE(alive.WaitFor("got Ping 0 0 -"));
}

// The peer takes Ask and keeps its handler busy (as with a question to its
// user) far beyond the take timeout; meanwhile it sends Meanwhile, which the
// sender handles by answering with Answer, and only then does the peer finish.
TEST_F(MessageBus, BusyPeerHoldsTheSenderWhileTheSenderServesFrames) {
  auto& peer = StartPeer({"--title", "Asker", "--register", "Meanwhile,Answer", "--on",
                          "Ask=delay:800;reply:Meanwhile;wait:Answer"});
  const unsigned ask = nv::RegisterMessage("Ask");
  nv::RegisterMessage("Meanwhile");
  const unsigned answer = nv::RegisterMessage("Answer");
  nv::TBusEndpoint endpoint;
  ASSERT_TRUE(endpoint.Open("Sender"));
  bool meanwhile = false;
  QObject::connect(&endpoint, &nv::TBusEndpoint::MessageReceived, [&](const nv::TBusMessage& m) {
    if (m.name == "Meanwhile") {
      meanwhile = true;
      nv::BroadcastMessage(answer);
    }
  });
  nv::SetBusTakeTimeout(200);

  QElapsedTimer t;
  t.start();
  EXPECT_EQ(nv::BroadcastMessage(ask), 1);
  EXPECT_GE(t.elapsed(), 800);
  EXPECT_TRUE(meanwhile);
  EXPECT_TRUE(peer.WaitFor("got Answer 0 0 -"));
}

}  // namespace
